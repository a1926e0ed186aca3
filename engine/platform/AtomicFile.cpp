/*
 * Replaces a file by way of a temporary and a rename. Write names the temporary with RandomHex,
 * fills it with WriteAll, then syncs, closes and renames it. The ok flag carries the first failure
 * past the later steps, so the descriptor is still closed and the first error text is kept.
 */
#include "engine/platform/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace engine {
namespace {

std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    // write may take only part of the buffer: with 10 bytes left and 4 written, the next round
    // starts 4 further on with 6 left. Empty data skips the loop and succeeds.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::string AtomicFile::RandomHex() {
    std::random_device device;
    std::uint64_t bits = (std::uint64_t{device()} << 32) ^ device();
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (char& c : hex) {
        // The lowest four bits go first, so bits ending in 0x2f start the text with "f2".
        c = kDigits[bits & 0xf];
        bits >>= 4;
    }
    return hex;
}

bool AtomicFile::Write(const std::string& target, std::span<const std::uint8_t> data, const Options& options,
                       std::string& error) {
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = options.temporaryPrefix + RandomHex() + options.temporarySuffix;
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    static_cast<mode_t>(options.mode));
        // Only a name already taken is worth another random try; other errors end the loop.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = Reason("cannot create " + temporary);
        return false;
    }
    bool ok = WriteAll(fd, data.data(), data.size());
    if (!ok) error = Reason("cannot write " + temporary);
    if (ok && ::fsync(fd) != 0) {
        error = Reason("cannot sync " + temporary);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = Reason("cannot close " + temporary);
        ok = false;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = Reason("cannot replace " + target);
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself survives a power cut only once the folder is synced.
    std::string folder = std::filesystem::path(target).parent_path().string();
    // A bare name such as "save.dat" has no parent part, so its folder is the working directory.
    if (folder.empty()) folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The target is already replaced here, so failing to open or sync the folder does not change
    // the result.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace engine
