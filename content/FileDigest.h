#pragma once
// MD5 digests of local files, for checking archives against their
// descriptions. Archives run to hundreds of megabytes, so a frame-stepped
// task computes the digest on a worker thread and waits for it:
//
//   FileDigestJob job(path);
//   co_await job;
//   if (job.Result() && job.Result()->md5 == expected) ...

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "engine/task/Task.h"

struct FileDigestResult {
    std::string md5;  // 32 lower-case hexadecimal digits
    std::uint64_t size = 0;
};

class FileDigest {
public:
    // The digest and size of a regular file; nothing when it cannot be read
    // (or `cancel` was raised meanwhile).
    static std::optional<FileDigestResult> Md5(const std::string& path, const std::atomic<bool>* cancel = nullptr);
};

// The same on a worker thread that the main thread polls once per frame.
class FileDigestJob : public engine::WaitObject {
public:
    explicit FileDigestJob(std::string path);
    // Cancels and joins: no worker outlives the job.
    ~FileDigestJob() override;
    FileDigestJob(const FileDigestJob&) = delete;
    FileDigestJob& operator=(const FileDigestJob&) = delete;

    bool KeepWaiting() override { return !IsDone(); }
    bool IsDone() const { return m_done.load(std::memory_order_acquire); }
    // Valid once done.
    const std::optional<FileDigestResult>& Result() const { return m_result; }

private:
    std::string m_path;
    std::optional<FileDigestResult> m_result;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{false};
    std::thread m_worker;  // last: started once everything above exists
};
