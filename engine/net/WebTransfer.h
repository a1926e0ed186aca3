#pragma once
// State of one transfer, shared by a WebRequest (main thread) and the thread
// that runs it (the web client's worker, or the local reader for file://).
// Configuration is written before the request is sent and only read
// afterwards; results travel through atomics, and the plain fields (error,
// headers) are written by the running thread before it sets `done` with
// release order, so the main thread may read them once it has seen `done`.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/DownloadHandler.h"

namespace engine::detail {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct WebTransfer {
    // Set before sending.
    std::string url;
    HeaderList requestHeaders;
    int timeoutSeconds = 0;
    std::shared_ptr<DownloadHandler> handler;
    // Largest body accepted (decoded bytes); 0 for no limit.
    std::uint64_t maxBodyBytes = 0;
    // Whether an unset Accept-Encoding asks for (and decodes) compressed bodies.
    bool decodeByDefault = true;
    // Copied from the client's settings when sent.
    std::string caFile;
    int stallSeconds = 0;
    long lowSpeedBytes = 0;
    int lowSpeedSeconds = 0;
    // file://: the checked, canonical path the local reader opens.
    bool local = false;
    std::string localPath;

    // Main thread -> worker: stop at the next callback.
    std::atomic<bool> cancelled{false};

    // Published by the running thread.
    std::atomic<bool> done{false};
    std::atomic<bool> headersKnown{false};
    std::atomic<long> responseCode{0};
    std::atomic<bool> httpError{false};
    std::atomic<bool> networkError{false};
    std::atomic<std::uint64_t> downloadedBytes{0};
    std::atomic<std::int64_t> contentLength{-1};
    std::string error;           // valid once done
    HeaderList responseHeaders;  // valid once done

    // Worker-only bookkeeping.
    void* easy = nullptr;
    void* headerList = nullptr;
    std::string statusLine;
    HeaderList pendingHeaders;
    std::size_t headerBytes = 0;  // of the response being read
    bool headerTooLarge = false;
    bool bodyTooLarge = false;
    bool sawLocation = false;
    bool published = false;
    bool stalled = false;
    std::string handlerError;  // a handler callback threw: the transfer fails with this text
    std::chrono::steady_clock::time_point lastActivity;
    char errorBuffer[256] = {};  // CURL_ERROR_SIZE
};

// Runs a download handler callback. The handlers run on the client's own
// threads (inside libcurl's C code for network transfers), where an
// exception would end the process; one that throws fails its own transfer.
template <typename Call>
bool CallHandler(WebTransfer& t, Call&& call) {
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        t.handlerError = std::string("Download handler failed: ") + e.what();
    } catch (...) {
        t.handlerError = "Download handler failed";
    }
    return false;
}

inline std::string BodyTooLargeText(std::uint64_t limit) {
    return "Response body larger than the limit of " + std::to_string(limit) + " bytes";
}

inline constexpr const char* kHeaderTooLargeText = "Response header too large";

}  // namespace engine::detail
