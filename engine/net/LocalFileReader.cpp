#include "engine/net/LocalFileReader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"
#include "engine/platform/PathGuard.h"

namespace engine::detail {
namespace {

constexpr std::size_t kDefaultChunk = 64 * 1024;

// The percent-decoded path of a file:// address; nothing when it is
// malformed or names another host.
std::optional<std::string> PathOf(const std::string& url) {
    std::optional<std::string> path;
    CURLU* parsed = curl_url();
    // Addresses are often a folder appended to "file://" as it is, and
    // folders may have spaces in their names.
    if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_ALLOW_SPACE) == CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(parsed, CURLUPART_PATH, &text, CURLU_URLDECODE) == CURLUE_OK && text) path = text;
        curl_free(text);
    }
    curl_url_cleanup(parsed);
    return path;
}

void Finish(WebTransfer& t, std::string error) {
    if (!error.empty()) {
        t.error = std::move(error);
        t.networkError.store(true, std::memory_order_relaxed);
    }
    t.headersKnown.store(true, std::memory_order_release);
    t.done.store(true, std::memory_order_release);
}

void Refuse(WebTransfer& t, const std::string& reason) {
    ModuleLog::Error("refused local address " + t.url + ": " + reason);
    Finish(t, "Local file refused: " + reason);
}

// Set once the reader is destroyed at process exit (see the worker's twin).
std::atomic<bool> g_readerGone{false};

class Reader {
public:
    // The reader thread logs refusals until it is joined in our destructor;
    // making sure the log exists first makes it outlive us at exit.
    Reader() { Log::Unsubscribe(0); }

    ~Reader() {
        {
            std::lock_guard lock(m_queueMutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
        // The thread ended what it was reading; what still waits is refused.
        for (auto& t : m_queue) {
            if (!t->done.load()) Finish(*t, "Web client is shut down");
        }
        m_queue.clear();
        g_readerGone.store(true);
    }

    void Start(std::shared_ptr<WebTransfer> transfer) {
        std::lock_guard lock(m_queueMutex);
        if (m_stop) return Finish(*transfer, "Web client is shut down");
        m_queue.push_back(std::move(transfer));
        if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
        m_wake.notify_one();
    }

    void Cancel(const std::shared_ptr<WebTransfer>& transfer) {
        transfer->cancelled.store(true, std::memory_order_relaxed);
        // From inside a handler: the reader sees the flag when the call returns.
        if (std::this_thread::get_id() == m_threadId.load()) return;
        // Handler calls happen under this lock, so once we hold it none runs,
        // and the reader checks the flag before the next one.
        std::lock_guard call(m_callMutex);
        if (!transfer->done.load(std::memory_order_relaxed)) Finish(*transfer, "Request aborted");
    }

private:
    struct OpenFile {
        std::shared_ptr<WebTransfer> transfer;
        int fd = -1;
        std::vector<std::uint8_t> buffer;
    };

    void Run() {
        m_threadId.store(std::this_thread::get_id());
        std::vector<OpenFile> reading;
        for (;;) {
            std::vector<std::shared_ptr<WebTransfer>> fresh;
            {
                std::unique_lock lock(m_queueMutex);
                m_wake.wait(lock, [&] { return m_stop || !m_queue.empty() || !reading.empty(); });
                if (m_stop) break;
                fresh.swap(m_queue);
            }
            for (auto& t : fresh) {
                if (auto file = Open(std::move(t))) reading.push_back(std::move(*file));
            }
            // A piece of each file in turn, so that a big one does not hold up a small one.
            for (auto it = reading.begin(); it != reading.end();) {
                if (Step(*it)) {
                    ++it;
                } else {
                    ::close(it->fd);
                    it = reading.erase(it);
                }
            }
        }
        for (auto& file : reading) {
            ::close(file.fd);
            std::lock_guard call(m_callMutex);
            if (!file.transfer->done.load(std::memory_order_relaxed)) Finish(*file.transfer, "Request aborted");
        }
    }

    std::optional<OpenFile> Open(std::shared_ptr<WebTransfer> transfer) {
        WebTransfer& t = *transfer;
        if (t.cancelled.load(std::memory_order_relaxed)) return std::nullopt;  // Cancel ended it
        // O_NONBLOCK: opening a FIFO does not wait for a writer; O_NOFOLLOW: a
        // link swapped in since the path was checked is not followed.
        const int fd = ::open(t.localPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        const int openError = errno;
        struct stat info {};
        const bool regular = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);

        std::lock_guard call(m_callMutex);
        if (t.cancelled.load(std::memory_order_relaxed)) {
            if (fd >= 0) ::close(fd);
            if (!t.done.load(std::memory_order_relaxed)) Finish(t, "Request aborted");
            return std::nullopt;
        }
        if (fd < 0) {
            if (openError == ELOOP) {
                Refuse(t, "a symbolic link");
            } else {
                Finish(t, "Cannot open " + t.localPath + ": " + std::strerror(openError));
            }
            return std::nullopt;
        }
        if (!regular) {
            ::close(fd);
            Refuse(t, "not a regular file");
            return std::nullopt;
        }
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (t.maxBodyBytes > 0 && size > t.maxBodyBytes) {
            ::close(fd);
            Finish(t, BodyTooLargeText(t.maxBodyBytes));
            return std::nullopt;
        }
        t.contentLength.store(static_cast<std::int64_t>(size), std::memory_order_relaxed);
        if (t.handler && !CallHandler(t, [&] { t.handler->ReceiveContentLength(size); })) {
            ::close(fd);
            Finish(t, t.handlerError);
            return std::nullopt;
        }
        t.headersKnown.store(true, std::memory_order_release);
        std::size_t chunk = t.handler ? t.handler->PreferredChunkSize() : 0;
        if (chunk == 0) chunk = kDefaultChunk;
        return OpenFile{std::move(transfer), fd, std::vector<std::uint8_t>(chunk)};
    }

    // Reads and hands over one piece; false once the transfer has ended.
    bool Step(OpenFile& file) {
        WebTransfer& t = *file.transfer;
        ssize_t got = 0;
        do {
            got = ::read(file.fd, file.buffer.data(), file.buffer.size());
        } while (got < 0 && errno == EINTR);
        const int readError = errno;

        std::lock_guard call(m_callMutex);
        if (t.cancelled.load(std::memory_order_relaxed)) {
            if (!t.done.load(std::memory_order_relaxed)) Finish(t, "Request aborted");
            return false;
        }
        if (got < 0) {
            Finish(t, "Cannot read " + t.localPath + ": " + std::strerror(readError));
            return false;
        }
        if (got == 0) {
            const bool completed = !t.handler || CallHandler(t, [&] { t.handler->CompleteContent(); });
            Finish(t, completed ? std::string() : t.handlerError);
            return false;
        }
        const auto bytes = static_cast<std::size_t>(got);
        // The file may have grown since it was measured.
        if (t.maxBodyBytes > 0 && t.downloadedBytes.load(std::memory_order_relaxed) + bytes > t.maxBodyBytes) {
            Finish(t, BodyTooLargeText(t.maxBodyBytes));
            return false;
        }
        if (t.handler) {
            bool accepted = false;
            CallHandler(t, [&] { accepted = t.handler->Deliver(file.buffer.data(), bytes); });
            if (!accepted) {
                Finish(t, t.handlerError.empty() ? std::string("Download handler stopped the transfer") : t.handlerError);
                return false;
            }
        }
        t.downloadedBytes.fetch_add(bytes, std::memory_order_relaxed);
        // A handler that cancelled its own transfer ends it here.
        if (t.cancelled.load(std::memory_order_relaxed)) {
            Finish(t, "Request aborted");
            return false;
        }
        return true;
    }

    std::mutex m_queueMutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::vector<std::shared_ptr<WebTransfer>> m_queue;
    std::mutex m_callMutex;
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
};

Reader& TheReader() {
    static Reader reader;
    return reader;
}

}  // namespace

bool LocalFileReader::IsFileUrl(std::string_view url) {
    constexpr std::string_view kScheme = "file:";
    if (url.size() < kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
    }
    return true;
}

void LocalFileReader::Start(std::shared_ptr<WebTransfer> transfer) {
    WebTransfer& t = *transfer;
    t.local = true;
    // Nothing else sees the transfer yet: it may be ended right here.
    const auto path = PathOf(t.url);
    if (!path) return Refuse(t, "malformed address");
    const auto resolved = PathGuard::Resolve(*path, PathGuard::ReadableRoots());
    if (!resolved) return Refuse(t, "outside the app's folders");
    t.localPath = *resolved;
    if (g_readerGone.load()) return Finish(t, "Web client is shut down");
    TheReader().Start(std::move(transfer));
}

void LocalFileReader::Cancel(const std::shared_ptr<WebTransfer>& transfer) {
    if (g_readerGone.load()) return;  // every transfer it knew is finished
    TheReader().Cancel(transfer);
}

}  // namespace engine::detail
