#pragma once
// State of one transfer, shared by a WebRequest (main thread) and the web
// client's worker thread. Configuration is written before the request is
// sent and only read afterwards; results travel through atomics, and the
// plain fields (error, headers) are written by the worker before it sets
// `done` with release order, so the main thread may read them once it has
// seen `done`.

#include <atomic>
#include <chrono>
#include <cstdint>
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
    // Copied from the client's settings when sent.
    std::string caFile;
    int stallSeconds = 0;

    // Main thread -> worker: stop at the next callback.
    std::atomic<bool> cancelled{false};

    // Published by the worker.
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
    bool sawLocation = false;
    bool published = false;
    bool stalled = false;
    std::string handlerError;  // a handler callback threw: the transfer fails with this text
    std::chrono::steady_clock::time_point lastActivity;
    char errorBuffer[256] = {};  // CURL_ERROR_SIZE
};

}  // namespace engine::detail
