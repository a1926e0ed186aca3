#pragma once
// Loopback HTTP server for tests: serves a folder on 127.0.0.1 at a free
// port, on its own threads, and can misbehave on chosen paths. The faults
// run on the server's threads in real time; tests wait for them by stepping
// frames until the client side is done.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace engine::test {

struct HttpFault {
    // Non-zero: answer with this status and `body` instead of the file.
    int status = 0;
    std::string body;
    // Sent as the Location header of a status answer (redirects).
    std::string location;
    // Read the request, then send nothing until released (or the server stops).
    bool stallBeforeHeaders = false;
    // Send the headers and this many body bytes, then pause until released;
    // the rest follows after the release.
    std::optional<std::size_t> stallAfter;
    // Announce the full length, send this many body bytes, close the connection.
    std::optional<std::size_t> cutAfter;
    // Send this many body bytes, then reset the connection (TCP RST).
    std::optional<std::size_t> resetAfter;
    // Content-Length to announce instead of the file's size. Bigger: the
    // connection closes after the real body; smaller: the whole body is sent anyway.
    std::optional<std::size_t> announcedLength;
    // No Content-Length: the body goes out chunked.
    bool chunked = false;
    // Send the body in chunks of this size with a pause between them
    // (one byte every few seconds is a trickle that never stalls).
    std::size_t trickleChunk = 0;
    std::chrono::milliseconds trickleDelay{0};

    // Hostile servers. These ignore the file (it need not exist) unless said otherwise.
    // Send this many bytes of the file with neither Content-Length nor
    // chunked framing, then close: to the client a short body looks whole.
    std::optional<std::size_t> shortWithoutLength;
    // A gzip body (Content-Encoding: gzip, sent whatever the request asked
    // for) that inflates to this many zero bytes; its small compressed
    // length is announced.
    std::optional<std::uint64_t> compressedBomb;
    // A chunked body of noise that never ends (trickled when Trickle is set).
    bool endless = false;
    // A 200 response with this many bytes of headers, written straight to
    // the socket (plain http only): one line, or lines of `hugeHeaderLine`
    // bytes when that is set.
    std::optional<std::size_t> hugeHeader;
    std::size_t hugeHeaderLine = 0;

    // Builders, so that a test reads HttpFault().Chunked().CutAfter(700).
    HttpFault& Status(int code, std::string text = {}) {
        status = code;
        body = std::move(text);
        return *this;
    }
    HttpFault& RedirectTo(std::string target, int code = 302) {
        status = code;
        location = std::move(target);
        return *this;
    }
    HttpFault& StallBeforeHeaders() {
        stallBeforeHeaders = true;
        return *this;
    }
    HttpFault& StallAfter(std::size_t bytes) {
        stallAfter = bytes;
        return *this;
    }
    HttpFault& CutAfter(std::size_t bytes) {
        cutAfter = bytes;
        return *this;
    }
    HttpFault& ResetAfter(std::size_t bytes) {
        resetAfter = bytes;
        return *this;
    }
    HttpFault& AnnounceLength(std::size_t bytes) {
        announcedLength = bytes;
        return *this;
    }
    HttpFault& Chunked() {
        chunked = true;
        return *this;
    }
    HttpFault& Trickle(std::size_t chunk, std::chrono::milliseconds delay) {
        trickleChunk = chunk;
        trickleDelay = delay;
        return *this;
    }
    HttpFault& ShortBodyWithoutLength(std::size_t bytes) {
        shortWithoutLength = bytes;
        return *this;
    }
    HttpFault& CompressedBomb(std::uint64_t decodedBytes) {
        compressedBomb = decodedBytes;
        return *this;
    }
    HttpFault& Endless() {
        endless = true;
        return *this;
    }
    HttpFault& HugeHeader(std::size_t bytes, std::size_t lineLength = 0) {
        hugeHeader = bytes;
        hugeHeaderLine = lineLength;
        return *this;
    }
};

struct HttpRequestRecord {
    std::string path;
    std::multimap<std::string, std::string> headers;  // names in lower case
    bool HasHeader(std::string_view name) const;
    std::string Header(std::string_view name) const;
};

struct HttpTestServerOptions {
    // Serve https:// with a fresh self-signed certificate for 127.0.0.1
    // (its PEM file is CaFile(), to be trusted explicitly by the client).
    bool tls = false;
};

class HttpTestServer {
public:
    // Serves `root` (created when missing).
    explicit HttpTestServer(std::filesystem::path root, HttpTestServerOptions options = {});
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;
    ~HttpTestServer();

    const std::filesystem::path& Root() const { return m_root; }
    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>/<path>" (https:// with TLS)
    std::string Url(std::string_view path) const;
    // The self-signed certificate of a TLS server (empty otherwise).
    const std::filesystem::path& CaFile() const { return m_caFile; }
    // Writes a file below the served folder (folders created as needed).
    void WriteFile(std::string_view path, std::string_view content) const;

    void SetFault(std::string_view path, HttpFault fault);
    void ClearFaults();
    // Lets every stalled answer continue.
    void ReleaseStalls();

    std::size_t RequestCount(std::string_view path) const;
    std::optional<HttpRequestRecord> LastRequest(std::string_view path) const;

    void Stop();

    struct Impl;

private:
    std::filesystem::path m_root;
    std::filesystem::path m_caFile;
    bool m_tls = false;
    int m_port = 0;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace engine::test
