#include "engine/net/WebClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/net/LocalFileReader.h"

namespace engine {
namespace {

using detail::WebTransfer;

static_assert(sizeof(WebTransfer::errorBuffer) >= CURL_ERROR_SIZE);

constexpr long kDefaultChunk = 64 * 1024;
constexpr long kMaxRedirects = 32;
// Every header of one response together. libcurl limits a single line
// itself, and some builds the whole block too; ours is lower, so a server
// sending header after header always ends the same way, with our text.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// libcurl refuses an address with a space in it; content names may have
// them ("my picture.png"), and the server reads "%20" as that space.
std::string WireUrl(std::string_view url) {
    std::string wire;
    wire.reserve(url.size());
    for (const char c : url) {
        if (c == ' ') wire += "%20";
        else wire += c;
    }
    return wire;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Makes the final response's status, headers and announced length visible.
// Runs on the worker: at the end of the final header block, before the
// first body byte, or at the end.
void Publish(WebTransfer& t) {
    if (t.published) return;
    t.published = true;
    CURL* easy = static_cast<CURL*>(t.easy);
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t.responseHeaders = t.pendingHeaders;
    if (length >= 0) {
        t.contentLength.store(length, std::memory_order_relaxed);
        if (t.handler) CallHandler(t, [&] { t.handler->ReceiveContentLength(static_cast<std::uint64_t>(length)); });
    }
    t.httpError.store(code >= 400, std::memory_order_relaxed);
    t.responseCode.store(code, std::memory_order_release);
    t.headersKnown.store(true, std::memory_order_release);
}

size_t OnHeader(char* buffer, size_t size, size_t count, void* user) {
    auto& t = *static_cast<WebTransfer*>(user);
    const size_t bytes = size * count;
    if (t.cancelled.load(std::memory_order_relaxed)) return 0;
    t.lastActivity = std::chrono::steady_clock::now();
    const std::string_view line(buffer, bytes);
    const bool statusLine = line.starts_with("HTTP/");
    // A status line begins a new response (after a redirect or an interim 1xx).
    t.headerBytes = (statusLine ? 0 : t.headerBytes) + bytes;
    if (t.headerBytes > kMaxHeaderBytes) {
        t.headerTooLarge = true;
        return 0;
    }
    if (statusLine) {
        t.statusLine = std::string(Trim(line));
        t.pendingHeaders.clear();
        t.sawLocation = false;
    } else if (Trim(line).empty()) {
        long code = 0;
        curl_easy_getinfo(static_cast<CURL*>(t.easy), CURLINFO_RESPONSE_CODE, &code);
        const bool interim = code >= 100 && code < 200;
        const bool redirect = code >= 300 && code < 400 && t.sawLocation;
        if (!interim && !redirect) Publish(t);
        if (!t.handlerError.empty()) return 0;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string name(Trim(line.substr(0, colon)));
        std::string value(Trim(line.substr(colon + 1)));
        if (EqualsIgnoreCase(name, "location")) t.sawLocation = true;
        t.pendingHeaders.emplace_back(std::move(name), std::move(value));
    }
    return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<WebTransfer*>(user);
    const size_t bytes = size * count;
    if (t.cancelled.load(std::memory_order_relaxed)) return 0;
    t.lastActivity = std::chrono::steady_clock::now();
    Publish(t);
    if (!t.handlerError.empty()) return 0;
    // The bytes here are decoded, so this also catches a small compressed
    // body that inflates without end.
    if (t.maxBodyBytes > 0 && t.downloadedBytes.load(std::memory_order_relaxed) + bytes > t.maxBodyBytes) {
        t.bodyTooLarge = true;
        return 0;
    }
    if (t.handler && bytes > 0) {
        bool accepted = false;
        CallHandler(t, [&] { accepted = t.handler->Deliver(reinterpret_cast<const std::uint8_t*>(data), bytes); });
        if (!accepted) return 0;  // the handler asked to stop (or threw): libcurl ends with a write error
    }
    t.downloadedBytes.fetch_add(bytes, std::memory_order_relaxed);
    return bytes;
}

// libcurl refuses a header line longer than its own limit; versions before
// 8.6 say so only as "Out of memory".
bool IsHeaderOverflow(CURLcode result) {
#if LIBCURL_VERSION_NUM >= 0x080600
    if (result == CURLE_TOO_LARGE) return true;
#endif
    return result == CURLE_OUT_OF_MEMORY;
}

// libcurl calls this at least once a second, also while no data flows: it
// lets a cancel interrupt a waiting transfer and ends stalled ones.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<WebTransfer*>(user);
    if (t.cancelled.load(std::memory_order_relaxed)) return 1;
    if (t.stallSeconds > 0 &&
        std::chrono::steady_clock::now() - t.lastActivity > std::chrono::seconds(t.stallSeconds)) {
        t.stalled = true;
        return 1;
    }
    return 0;
}

// Set once the worker is destroyed at process exit; requests that live in
// static storage may still be sent or disposed after that. Constant
// initialised, so it stays valid through all of static destruction.
std::atomic<bool> g_workerGone{false};

class Worker {
public:
    Worker() { curl_global_init(CURL_GLOBAL_DEFAULT); }

    ~Worker() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        if (m_thread.joinable()) {
            curl_multi_wakeup(m_multi);
            m_thread.join();
        }
        for (auto& [raw, transfer] : m_running) Finish(*transfer, CURLE_ABORTED_BY_CALLBACK, true);
        m_running.clear();
        for (auto& transfer : m_toStart) FinishRefused(*transfer);
        m_toStart.clear();
        if (m_multi) curl_multi_cleanup(m_multi);
        g_workerGone.store(true);
    }

    void SetCaFile(std::string path) {
        std::lock_guard lock(m_mutex);
        m_caFile = std::move(path);
    }
    std::string CaFile() {
        std::lock_guard lock(m_mutex);
        return m_caFile;
    }
    void SetStallTimeout(int seconds) {
        std::lock_guard lock(m_mutex);
        m_stallSeconds = std::max(0, seconds);
    }
    int StallTimeout() {
        std::lock_guard lock(m_mutex);
        return m_stallSeconds;
    }
    void SetLowSpeedLimit(long bytesPerSecond, int seconds) {
        std::lock_guard lock(m_mutex);
        m_lowSpeedBytes = std::max(0L, bytesPerSecond);
        m_lowSpeedSeconds = std::max(0, seconds);
    }
    long LowSpeedLimit() {
        std::lock_guard lock(m_mutex);
        return m_lowSpeedBytes;
    }
    int LowSpeedTime() {
        std::lock_guard lock(m_mutex);
        return m_lowSpeedSeconds;
    }

    void Start(std::shared_ptr<WebTransfer> transfer) {
        std::lock_guard lock(m_mutex);
        transfer->caFile = m_caFile;
        transfer->stallSeconds = m_stallSeconds;
        transfer->lowSpeedBytes = m_lowSpeedBytes;
        transfer->lowSpeedSeconds = m_lowSpeedSeconds;
        if (m_stop) {
            FinishRefused(*transfer);
            return;
        }
        if (!m_multi) m_multi = curl_multi_init();
        m_toStart.push_back(std::move(transfer));
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { Run(); });
        } else {
            curl_multi_wakeup(m_multi);
        }
    }

    void Cancel(const std::shared_ptr<WebTransfer>& transfer) {
        transfer->cancelled.store(true, std::memory_order_relaxed);
        if (std::this_thread::get_id() == m_workerId.load()) return;  // the callbacks see the flag
        std::unique_lock lock(m_mutex);
        if (!m_thread.joinable() || m_stop) return;
        const std::uint64_t ticket = ++m_cancelTickets;
        m_toCancel.push_back(transfer);
        curl_multi_wakeup(m_multi);
        m_cancelDone.wait(lock, [&] { return m_cancelsHandled >= ticket || m_stop; });
    }

private:
    void Run() {
        m_workerId.store(std::this_thread::get_id());
        std::vector<std::shared_ptr<WebTransfer>> starts;
        std::vector<std::shared_ptr<WebTransfer>> cancels;
        for (;;) {
            std::uint64_t handled = 0;
            {
                std::lock_guard lock(m_mutex);
                if (m_stop) break;
                starts.swap(m_toStart);
                cancels.swap(m_toCancel);
                handled = m_cancelTickets;
            }
            for (auto& t : starts) Begin(std::move(t));
            starts.clear();
            for (auto& t : cancels) {
                if (auto it = m_running.find(t.get()); it != m_running.end()) {
                    Finish(*t, CURLE_ABORTED_BY_CALLBACK, true);
                    m_running.erase(it);
                }
            }
            if (!cancels.empty()) {
                cancels.clear();
                {
                    std::lock_guard lock(m_mutex);
                    m_cancelsHandled = std::max(m_cancelsHandled, handled);
                }
                m_cancelDone.notify_all();
            }

            int running = 0;
            curl_multi_perform(m_multi, &running);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(m_multi, &queued)) {
                if (msg->msg != CURLMSG_DONE) continue;
                WebTransfer* raw = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
                const CURLcode result = msg->data.result;
                if (auto it = m_running.find(raw); it != m_running.end()) {
                    Finish(*it->second, result, it->second->cancelled.load(std::memory_order_relaxed));
                    m_running.erase(it);
                }
            }
            curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
        // Wake anyone still waiting for a cancel; the destructor finishes the rest.
        m_cancelDone.notify_all();
    }

    void Begin(std::shared_ptr<WebTransfer> transfer) {
        WebTransfer& t = *transfer;
        CURL* easy = curl_easy_init();
        if (!easy) {
            t.error = "Cannot create request";
            t.networkError.store(true, std::memory_order_relaxed);
            t.done.store(true, std::memory_order_release);
            return;
        }
        t.easy = easy;
        // libcurl keeps its own copy of the text.
        curl_easy_setopt(easy, CURLOPT_URL, WireUrl(t.url).c_str());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "Crayonbox");
        // file:// never reaches libcurl: the local reader checks and reads those.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

        // Verification stays on whatever the settings say; a CA file only
        // adds trust (the system's certificate folder is still consulted).
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!t.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, t.caFile.c_str());

        if (t.timeoutSeconds > 0) {
            curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(t.timeoutSeconds));
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(t.timeoutSeconds));
        }
        if (t.lowSpeedBytes > 0 && t.lowSpeedSeconds > 0) {
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, t.lowSpeedBytes);
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(t.lowSpeedSeconds));
        }
        // Refuses an announced length at once; the received bytes are counted in OnBody.
        if (t.maxBodyBytes > 0) {
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                             static_cast<curl_off_t>(std::min<std::uint64_t>(t.maxBodyBytes, INT64_MAX)));
        }
        t.lastActivity = std::chrono::steady_clock::now();

        long chunk = kDefaultChunk;
        if (t.handler && t.handler->PreferredChunkSize() > 0) {
            chunk = static_cast<long>(std::min<std::size_t>(t.handler->PreferredChunkSize(), CURL_MAX_READ_SIZE));
        }
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, std::max(chunk, 1024L));

        bool acceptEncodingSet = false;
        curl_slist* headers = nullptr;
        for (const auto& [name, value] : t.requestHeaders) {
            if (EqualsIgnoreCase(name, "Accept-Encoding")) {
                acceptEncodingSet = true;
                // Empty: no header at all, the body arrives unencoded.
                if (!value.empty()) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, value.c_str());
                continue;
            }
            // "Name:" with nothing after it is libcurl's way to send no such
            // header, also for the ones it would add by itself (Accept...).
            headers = curl_slist_append(headers, (value.empty() ? name + ":" : name + ": " + value).c_str());
        }
        // Unset: ask for every encoding libcurl can decode, unless the handler
        // wants bodies as stored (then a compressed one is not inflated either).
        if (!acceptEncodingSet && t.decodeByDefault) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        t.headerList = headers;

        curl_multi_add_handle(m_multi, easy);
        m_running.emplace(&t, std::move(transfer));
    }

    void Finish(WebTransfer& t, CURLcode result, bool aborted) {
        CURL* easy = static_cast<CURL*>(t.easy);
        const bool headersComplete = t.published;
        if (!aborted) Publish(t);
        if (aborted) {
            t.error = "Request aborted";
            t.networkError.store(true, std::memory_order_relaxed);
        } else if (t.bodyTooLarge || result == CURLE_FILESIZE_EXCEEDED) {
            t.error = detail::BodyTooLargeText(t.maxBodyBytes);
            t.networkError.store(true, std::memory_order_relaxed);
        } else if (t.headerTooLarge || (!headersComplete && IsHeaderOverflow(result))) {
            t.error = detail::kHeaderTooLargeText;
            t.networkError.store(true, std::memory_order_relaxed);
        } else if (!t.handlerError.empty()) {
            t.error = t.handlerError;
            t.networkError.store(true, std::memory_order_relaxed);
        } else if (t.stalled) {
            t.error = "Operation timed out: no data received for " + std::to_string(t.stallSeconds) + " seconds";
            t.networkError.store(true, std::memory_order_relaxed);
        } else if (result != CURLE_OK) {
            t.error = t.errorBuffer[0] ? std::string(t.errorBuffer) : std::string(curl_easy_strerror(result));
            t.networkError.store(true, std::memory_order_relaxed);
        } else if (t.responseCode.load(std::memory_order_relaxed) >= 400) {
            t.error = t.statusLine.empty() ? "HTTP error " + std::to_string(t.responseCode.load()) : t.statusLine;
        } else if (t.handler && !CallHandler(t, [&] { t.handler->CompleteContent(); })) {
            t.error = t.handlerError;
            t.networkError.store(true, std::memory_order_relaxed);
        }
        if (easy) {
            curl_multi_remove_handle(m_multi, easy);
            curl_easy_cleanup(easy);
            t.easy = nullptr;
        }
        curl_slist_free_all(static_cast<curl_slist*>(t.headerList));
        t.headerList = nullptr;
        t.done.store(true, std::memory_order_release);
    }

public:
    static void FinishRefused(WebTransfer& t) {
        t.error = "Web client is shut down";
        t.networkError.store(true, std::memory_order_relaxed);
        t.done.store(true, std::memory_order_release);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cancelDone;
    bool m_stop = false;
    std::string m_caFile;
    int m_stallSeconds = 60;
    long m_lowSpeedBytes = 1024;
    int m_lowSpeedSeconds = 60;
    std::vector<std::shared_ptr<WebTransfer>> m_toStart;
    std::vector<std::shared_ptr<WebTransfer>> m_toCancel;
    std::uint64_t m_cancelTickets = 0;
    std::uint64_t m_cancelsHandled = 0;
    std::atomic<std::thread::id> m_workerId{};

    CURLM* m_multi = nullptr;
    std::thread m_thread;
    std::unordered_map<WebTransfer*, std::shared_ptr<WebTransfer>> m_running;  // worker only
};

Worker& TheWorker() {
    static Worker worker;
    return worker;
}

}  // namespace

void WebClient::SetCaFile(std::string path) { TheWorker().SetCaFile(std::move(path)); }
std::string WebClient::CaFile() { return TheWorker().CaFile(); }
void WebClient::SetStallTimeout(int seconds) { TheWorker().SetStallTimeout(seconds); }
int WebClient::StallTimeout() { return TheWorker().StallTimeout(); }
void WebClient::SetLowSpeedLimit(long bytesPerSecond, int seconds) {
    TheWorker().SetLowSpeedLimit(bytesPerSecond, seconds);
}
long WebClient::LowSpeedLimit() { return TheWorker().LowSpeedLimit(); }
int WebClient::LowSpeedTime() { return TheWorker().LowSpeedTime(); }
void WebClient::Start(std::shared_ptr<detail::WebTransfer> transfer) {
    if (detail::LocalFileReader::IsFileUrl(transfer->url)) return detail::LocalFileReader::Start(std::move(transfer));
    if (g_workerGone.load()) return Worker::FinishRefused(*transfer);
    TheWorker().Start(std::move(transfer));
}
void WebClient::Cancel(const std::shared_ptr<detail::WebTransfer>& transfer) {
    if (transfer->local) return detail::LocalFileReader::Cancel(transfer);
    // After the worker's end every transfer it knew is finished.
    if (g_workerGone.load()) return;
    TheWorker().Cancel(transfer);
}

}  // namespace engine
