#pragma once
// One HTTP(S) or file:// GET, run by the web client's worker thread (local
// files by a reader thread of their own). The owner configures it, calls
// Send(), then polls IsDone() (a task waits on it frame by frame). Dispose()
// - also run by the destructor - stops a running transfer and guarantees
// that its download handler is called no more.
//
// file:// addresses come from downloaded scripts and server lists, so only
// regular files inside the package content folder, the persistent data
// folder and the temporary cache are read (after resolving links); any
// other is refused with a network error and a logged error.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/net/DownloadHandler.h"
#include "engine/net/WebTransfer.h"
#include "engine/task/Task.h"

namespace engine {

// A task waits for it with `co_await request;` once it is sent.
class WebRequest : public WaitObject {
public:
    explicit WebRequest(std::string url);
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;
    ~WebRequest() override;

    static std::unique_ptr<WebRequest> Get(std::string url);

    // Configuration; ignored once sent.
    // A header whose value is empty is not sent. "Accept-Encoding" is
    // special: unset, the client asks for any encoding it can decode and
    // decodes the body, unless the handler keeps bodies in memory
    // (DownloadHandler::DecodesByDefault), when it behaves as empty; empty,
    // no encoding is requested and the body arrives as the server stores it;
    // any other value is sent and decoded when the client knows the encoding.
    void SetRequestHeader(std::string name, std::string value);
    std::string GetRequestHeader(std::string_view name) const;
    // Seconds for the whole transfer; 0 means no limit other than the
    // client's stalled-connection and low-speed limits.
    void SetTimeout(int seconds);
    int Timeout() const;
    // Largest body accepted, counted after content decoding; a longer one
    // (or an announced longer one) ends the transfer with a network error.
    // Also caps file:// reads. Unset, the handler's default applies (see
    // DownloadHandler::DefaultMaxBodySize); 0 means no limit.
    void SetMaxBodySize(std::uint64_t bytes);
    std::uint64_t MaxBodySize() const;
    void SetDownloadHandler(std::shared_ptr<DownloadHandler> handler);
    DownloadHandler* GetDownloadHandler() const;
    template <typename T>
    T* GetDownloadHandler() const { return dynamic_cast<T*>(GetDownloadHandler()); }
    // When true (the default), Dispose() drops the handler with the request.
    void SetDisposeDownloadHandlerOnDispose(bool dispose) { m_disposeHandler = dispose; }

    void Send();
    bool IsSent() const { return m_sent; }

    // State, readable on the main thread at any time.
    bool IsDone() const;
    // 0 until the final response's headers have arrived (and for file://).
    long ResponseCode() const;
    // Status 400 or more.
    bool IsHttpError() const;
    // Connection failed, time-out, body shorter than announced, abort...
    bool IsNetworkError() const;
    std::uint64_t DownloadedBytes() const;
    // Announced body length, -1 when unknown.
    std::int64_t ContentLength() const;
    float DownloadProgress() const;
    const std::string& Url() const { return m_transfer->url; }

    // Valid once done.
    std::string Error() const;
    std::string GetResponseHeader(std::string_view name) const;

    // Ends a running transfer with a network error ("Request aborted").
    void Abort();
    // Aborts, then releases the handler (see SetDisposeDownloadHandlerOnDispose).
    void Dispose();
    bool IsDisposed() const { return m_disposed; }

    bool KeepWaiting() override { return m_sent && !m_disposed && !IsDone(); }

private:
    std::shared_ptr<detail::WebTransfer> m_transfer;
    std::optional<std::uint64_t> m_maxBodySize;
    bool m_sent = false;
    bool m_disposed = false;
    bool m_disposeHandler = true;
};

}  // namespace engine
