/*
 * Computes a file's MD5 and byte count in one pass, reading in blocks so that large files need
 * little memory. An empty optional stands for failure and cancellation alike.
 */
#include "content/FileDigest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "engine/crypto/Md5.h"

std::optional<FileDigestResult> FileDigest::Compute(const std::filesystem::path& path, const std::atomic<bool>* cancel) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Closes the descriptor on every return path below.
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    struct stat info {};
    // Checks the opened descriptor, so the test applies to the very file that is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

    engine::Md5 digest;
    if (!digest.Ready()) return std::nullopt;
    std::vector<unsigned char> buffer(1 << 20);
    FileDigestResult result;
    for (;;) {
        // Tested before each block of at most 1 MiB, which bounds the work done after a cancel.
        if (cancel && cancel->load(std::memory_order_relaxed)) return std::nullopt;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A signal interrupted the read before any data arrived; it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        if (!digest.Update(buffer.data(), static_cast<std::size_t>(n))) return std::nullopt;
        result.size += static_cast<std::uint64_t>(n);
    }
    result.md5 = digest.Final();
    if (result.md5.empty()) return std::nullopt;
    return result;
}

std::optional<std::string> FileDigest::Md5(const std::filesystem::path& file) {
    std::optional<FileDigestResult> result = Compute(file);
    if (!result) return std::nullopt;
    return std::move(result->md5);
}
