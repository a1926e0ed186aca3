/*
 * Hashes the file on a thread started by the constructor; the release store publishes m_result to
 * whoever sees IsDone() true.
 */
#include "content/FileDigestJob.h"

FileDigestJob::FileDigestJob(std::string path) : m_path(std::move(path)) {
    m_worker = std::thread([this] {
        m_result = FileDigest::Compute(m_path, &m_cancel);
        m_done.store(true, std::memory_order_release);
    });
}

FileDigestJob::~FileDigestJob() {
    m_cancel.store(true, std::memory_order_relaxed);
    if (m_worker.joinable()) m_worker.join();
}
