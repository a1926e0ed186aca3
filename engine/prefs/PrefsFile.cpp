#include "engine/prefs/PrefsFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <random>

namespace engine {
namespace {

namespace fs = std::filesystem;

std::string ErrnoText(int error = errno) { return std::strerror(error); }

std::string FolderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

bool WriteAll(int fd, const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string RandomHex() {
    std::random_device device;
    const std::uint64_t value = (std::uint64_t{device()} << 32) ^ device();
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 0; i < 16; ++i) text[i] = kDigits[(value >> (4 * i)) & 0xf];
    return text;
}

}  // namespace

PrefsFile::Lock& PrefsFile::Lock::operator=(Lock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

PrefsFile::Lock::~Lock() {
    // Closing the descriptor releases the lock.
    if (m_fd >= 0) ::close(m_fd);
}

PrefsFile::Lock PrefsFile::Acquire(bool createFolder, std::string& error) const {
    const std::string folder = FolderOf(m_path);
    std::error_code ec;
    if (createFolder) fs::create_directories(folder, ec);
    const std::string lockPath = m_path + ".lock";
    // No link is followed: one planted here would make us create its target.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (!createFolder && errno == ENOENT && !fs::exists(folder, ec)) return {};
        error = "cannot open " + lockPath + ": " + ErrnoText();
        return {};
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        error = "cannot lock " + lockPath + ": " + ErrnoText();
        ::close(fd);
        return {};
    }
    return Lock(fd);
}

PrefsFile::ReadResult PrefsFile::Read() const {
    ReadResult result;
    // Non-blocking, or a FIFO with no writer would hang the open.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return result;
        result.status = ReadStatus::Unreadable;
        result.error = errno == ELOOP ? m_path + " is a symbolic link" : "cannot read " + m_path + ": " + ErrnoText();
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result.status = ReadStatus::Unreadable;
        result.error = m_path + " is not a regular file";
        ::close(fd);
        return result;
    }
    const auto tooLarge = [&] {
        result.status = ReadStatus::TooLarge;
        result.data.clear();
        result.error = m_path + " is larger than " + std::to_string(kMaxSize >> 20) + " MiB";
        ::close(fd);
        return result;
    };
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxSize) return tooLarge();
    // The size may change while reading; the cap holds on what is read.
    result.data.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == result.data.size()) {
            if (used > kMaxSize) return tooLarge();
            result.data.resize(std::min<std::size_t>(used * 2, kMaxSize + 1));
        }
        const ssize_t n = ::read(fd, result.data.data() + used, result.data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.status = ReadStatus::Unreadable;
            result.data.clear();
            result.error = "cannot read " + m_path + ": " + ErrnoText();
            ::close(fd);
            return result;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (used > kMaxSize) return tooLarge();
    result.data.resize(used);
    result.status = ReadStatus::Read;
    return result;
}

bool PrefsFile::Replace(const std::string& data, std::string& error) const {
    std::string temp;
    int fd = -1;
    // The process id in the name tells a later open whose file it is.
    const std::string prefix = m_path + ".tmp." + std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = prefix + RandomHex();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot create " + temp + ": " + ErrnoText();
        return false;
    }
    if (!WriteAll(fd, data) || ::fsync(fd) != 0) {
        error = "cannot write " + temp + ": " + ErrnoText();
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    if (::close(fd) != 0) {
        error = "cannot close " + temp + ": " + ErrnoText();
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), m_path.c_str()) != 0) {
        error = "cannot replace " + m_path + ": " + ErrnoText();
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself is durable only once the folder is synced.
    const int dirFd = ::open(FolderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool PrefsFile::MoveAside(std::string& error) const {
    const std::string aside = CorruptPath();
    if (::rename(m_path.c_str(), aside.c_str()) != 0) {
        error = "cannot move " + m_path + " to " + aside + ": " + ErrnoText();
        return false;
    }
    return true;
}

void PrefsFile::RemoveStaleTemporaries() const {
    const fs::path file(m_path);
    const std::string prefix = file.filename().string() + ".tmp.";
    std::error_code ec;
    for (fs::directory_iterator it(FolderOf(m_path), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        // "<pid>" (older builds) or "<pid>.<random>".
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size();
        pid_t pid = 0;
        const auto [rest, status] = std::from_chars(first, last, pid);
        if (status != std::errc() || pid <= 0 || (rest != last && *rest != '.')) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        // unlink, not remove_all: a folder of that name was not ours.
        ::unlink(it->path().c_str());
    }
}

}  // namespace engine
