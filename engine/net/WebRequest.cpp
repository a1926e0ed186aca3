/*
 * Holds the caller's side of one web transfer: settings collect in a shared WebTransfer, Send
 * hands it to WebClient, and the getters read back what the transferring thread writes. Setters do
 * nothing once Send has run, since that thread reads the settings without a lock. Error text and
 * response headers are not atomic, so they are read only after IsDone sees `done`, whose acquire
 * load pairs with the release store ending a transfer.
 */
#include "engine/net/WebRequest.h"

#include <algorithm>
#include <cctype>

#include "engine/net/WebClient.h"

namespace engine {
namespace {

bool SameName(std::string_view a, std::string_view b) {
    // Sizes must match first, or std::equal would read past the end of a shorter `b`.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

WebRequest::WebRequest(std::string url) : m_transfer(std::make_shared<detail::WebTransfer>()) {
    m_transfer->url = std::move(url);
}

WebRequest::~WebRequest() { Dispose(); }

std::unique_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::make_unique<WebRequest>(std::move(url));
}

void WebRequest::SetRequestHeader(std::string name, std::string value) {
    if (m_sent) return;
    auto& headers = m_transfer->requestHeaders;
    for (auto& [existing, existingValue] : headers) {
        if (SameName(existing, name)) {
            // The first spelling stays: setting "accept" after "Accept" changes only the value.
            existingValue = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

std::string WebRequest::GetRequestHeader(std::string_view name) const {
    for (const auto& [existing, value] : m_transfer->requestHeaders) {
        if (SameName(existing, name)) return value;
    }
    return {};
}

void WebRequest::SetTimeout(int seconds) {
    if (!m_sent) m_transfer->timeoutSeconds = std::max(0, seconds);
}

int WebRequest::Timeout() const { return m_transfer->timeoutSeconds; }

void WebRequest::SetMaxBodySize(std::uint64_t bytes) {
    if (!m_sent) m_maxBodySize = bytes;
}

std::uint64_t WebRequest::MaxBodySize() const {
    if (m_sent) return m_transfer->maxBodyBytes;
    // An explicit 0 means no limit and is kept apart from unset, which falls back to the handler's
    // default.
    if (m_maxBodySize) return *m_maxBodySize;
    return m_transfer->handler ? m_transfer->handler->DefaultMaxBodySize() : 0;
}

void WebRequest::SetDownloadHandler(std::shared_ptr<DownloadHandler> handler) {
    if (!m_sent) m_transfer->handler = std::move(handler);
}

DownloadHandler* WebRequest::GetDownloadHandler() const { return m_transfer->handler.get(); }

void WebRequest::Send() {
    if (m_sent || m_disposed) return;
    // Must come before m_sent is set: afterwards MaxBodySize returns maxBodyBytes, the very field
    // being filled.
    m_transfer->maxBodyBytes = MaxBodySize();
    m_transfer->decodeByDefault = !m_transfer->handler || m_transfer->handler->DecodesByDefault();
    m_sent = true;
    WebClient::Start(m_transfer);
}

bool WebRequest::IsDone() const { return m_transfer->done.load(std::memory_order_acquire); }

long WebRequest::ResponseCode() const { return m_transfer->responseCode.load(std::memory_order_acquire); }

bool WebRequest::IsHttpError() const {
    // Turns true before the body ends, as headersKnown is stored after httpError.
    return m_transfer->headersKnown.load(std::memory_order_acquire) &&
           m_transfer->httpError.load(std::memory_order_relaxed);
}

bool WebRequest::IsNetworkError() const {
    return IsDone() && m_transfer->networkError.load(std::memory_order_relaxed);
}

std::uint64_t WebRequest::DownloadedBytes() const {
    return m_transfer->downloadedBytes.load(std::memory_order_relaxed);
}

std::int64_t WebRequest::ContentLength() const {
    return m_transfer->contentLength.load(std::memory_order_relaxed);
}

float WebRequest::DownloadProgress() const {
    if (IsDone()) return IsNetworkError() ? 0.0f : 1.0f;
    const std::int64_t length = ContentLength();
    if (length <= 0) return 0.0f;
    // Decoded bytes can exceed the announced compressed length: 3000 over 1000 is capped at 1.
    return std::min(1.0f, static_cast<float>(static_cast<double>(DownloadedBytes()) / static_cast<double>(length)));
}

std::string WebRequest::Error() const { return IsDone() ? m_transfer->error : std::string(); }

std::string WebRequest::GetResponseHeader(std::string_view name) const {
    if (!IsDone()) return {};
    for (const auto& [existing, value] : m_transfer->responseHeaders) {
        // Of repeated headers, the first received wins.
        if (SameName(existing, name)) return value;
    }
    return {};
}

void WebRequest::Abort() {
    if (!m_sent || IsDone()) return;
    WebClient::Cancel(m_transfer);
}

void WebRequest::Dispose() {
    if (m_disposed) return;
    m_disposed = true;
    Abort();
    // After Abort the worker no longer calls the handler, so dropping it is safe.
    if (m_disposeHandler && (!m_sent || IsDone())) m_transfer->handler.reset();
}

}  // namespace engine
