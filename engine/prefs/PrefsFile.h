#pragma once
// The file side of a preference store: bounded reads, atomic replacement,
// the lock that orders saves between processes, and the clean-up of what
// crashed writers leave behind. Knows nothing of the file's format.
//
// Beside "prefs.json" live "prefs.json.lock" (never removed: removing a lock
// file lets two processes lock different files of one name),
// "prefs.json.corrupt" (the newest damaged file set aside) and, only while a
// save runs, "prefs.json.tmp.<pid>.<random>".

#include <cstdint>
#include <string>
#include <utility>

namespace engine {

class PrefsFile {
public:
    // Files above this are not read: a store is a few keys, and a huge file
    // would cost seconds and gigabytes to parse on a tablet.
    static constexpr std::uintmax_t kMaxSize = std::uintmax_t{64} << 20;

    explicit PrefsFile(std::string path) : m_path(std::move(path)) {}

    const std::string& Path() const { return m_path; }
    std::string CorruptPath() const { return m_path + ".corrupt"; }

    // An exclusive lock on the lock file; released when it goes.
    class Lock {
    public:
        Lock() = default;
        Lock(Lock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
        Lock& operator=(Lock&& other) noexcept;
        ~Lock();
        bool IsHeld() const { return m_fd >= 0; }

    private:
        friend class PrefsFile;
        explicit Lock(int fd) : m_fd(fd) {}
        int m_fd = -1;
    };

    // Waits for the lock. With `createFolder` false, a missing folder gives
    // an unheld lock and no error (there is nothing to guard yet).
    Lock Acquire(bool createFolder, std::string& error) const;

    enum class ReadStatus { Absent, Read, TooLarge, Unreadable };
    struct ReadResult {
        ReadStatus status = ReadStatus::Absent;
        std::string data;   // when Read
        std::string error;  // when TooLarge or Unreadable
    };
    // Only a regular file is read (no link, folder or FIFO), at most kMaxSize bytes.
    ReadResult Read() const;

    // Replaces the file with `data` so that readers see the old or the new
    // file whole, even after a crash or power loss. The temporary file has
    // an unguessable name and is created exclusively, never through a link.
    bool Replace(const std::string& data, std::string& error) const;

    // Renames the file to CorruptPath(), replacing an older one.
    bool MoveAside(std::string& error) const;

    // Removes the temporary files of processes that no longer run.
    void RemoveStaleTemporaries() const;

private:
    std::string m_path;
};

}  // namespace engine
