/*
 * Does the file-system work under a preference store with POSIX calls: a lock on a side file, a
 * size-capped read, replacement by way of AtomicFile, and the renaming or unlinking of leftovers.
 * Apart from Acquire, no method here takes or checks the lock, so a caller that reads, merges and
 * replaces must hold one Lock across all three steps. Failures come back as a status or an error
 * text, except in the clean-up, which passes over them silently.
 */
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

#include "engine/platform/AtomicFile.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

std::string ErrnoText(int error = errno) { return std::strerror(error); }

std::string FolderOf(const std::string& path) {
    // A bare "prefs.json" has an empty parent; "." stands for the current folder, since an empty
    // path can be neither created nor listed.
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

PrefsFile::Lock& PrefsFile::Lock::operator=(Lock&& other) noexcept {
    // Without this check a self-move would close the descriptor and lose the lock.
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
    // The result is not checked here: if the folder is still missing, the open below fails and
    // supplies the error.
    if (createFolder) fs::create_directories(folder, ec);
    const std::string lockPath = m_path + ".lock";
    // No link is followed: one planted here would make us create its target.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // O_CREAT makes an absent lock file, so ENOENT points to the folder; the exists check
        // confirms that before the case passes without an error.
        if (!createFolder && errno == ENOENT && !fs::exists(folder, ec)) return {};
        error = "cannot open " + lockPath + ": " + ErrnoText();
        return {};
    }
    // A signal can interrupt the wait, which then starts again. The lock belongs to this one open
    // of the file, so two stores in one process exclude each other too, and a thread that calls
    // Acquire while it already holds the Lock waits for itself forever.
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
    // Asked of the open descriptor, not the path, so the file checked is the one read even if the
    // name is replaced meanwhile.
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
    // The buffer has one byte more than the reported size, so the end is found without growing it:
    // for 100 bytes it holds 101, the first read can fill 100 and the next returns 0.
    std::size_t used = 0;
    for (;;) {
        if (used == result.data.size()) {
            // The buffer may grow to kMaxSize + 1 bytes, so filling it proves that the file is
            // over the cap.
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
    AtomicFile::Options options;
    // The process id in the name tells a later open whose file it is.
    options.temporaryPrefix = m_path + ".tmp." + std::to_string(::getpid()) + ".";
    options.mode = 0600;
    return AtomicFile::Write(m_path, data, options, error);
}

bool PrefsFile::MoveAside(std::string& error) const {
    const std::string aside = CorruptPath();
    // Both names are in one folder, so this is a plain rename; afterwards the path is free until
    // the next Replace.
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
        // "123.ab" gives 123 and passes, "123x" is skipped. Zero and negative numbers must not
        // reach kill, which would take them for process groups.
        if (status != std::errc() || pid <= 0 || (rest != last && *rest != '.')) continue;
        // Signal 0 only asks whether the process exists. EPERM means it runs under another user,
        // so ESRCH alone counts as gone.
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        // unlink, not remove_all: a folder of that name was not ours.
        ::unlink(it->path().c_str());
    }
}

}  // namespace engine
