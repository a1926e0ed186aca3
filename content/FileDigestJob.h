#pragma once
// The MD5 digest and size of a local file, computed on a worker thread that
// the main thread polls once per frame: archives run to hundreds of
// megabytes, too long to hash within a frame.
//
//   FileDigestJob job(path);
//   co_await job;
//   if (job.Result() && job.Result()->md5 == expected) ...

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "content/FileDigest.h"
#include "engine/task/Task.h"

class FileDigestJob : public engine::WaitObject {
public:
    explicit FileDigestJob(std::string path);
    // Cancels and joins: no worker outlives the job.
    ~FileDigestJob() override;
    FileDigestJob(const FileDigestJob&) = delete;
    FileDigestJob& operator=(const FileDigestJob&) = delete;

    bool KeepWaiting() override { return !IsDone(); }
    bool IsDone() const { return m_done.load(std::memory_order_acquire); }
    // Valid once done; nothing when the file is no regular file or cannot be read.
    const std::optional<FileDigestResult>& Result() const { return m_result; }

private:
    std::string m_path;
    std::optional<FileDigestResult> m_result;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{false};
    std::thread m_worker;  // last: started once everything above exists
};
