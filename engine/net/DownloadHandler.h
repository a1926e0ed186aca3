#pragma once
// Receivers for a web request's body. The web client's worker thread calls
// them while the transfer runs; the main thread reads their results once the
// request reports done (or through atomics, for progress).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class DownloadHandler {
public:
    DownloadHandler() = default;
    DownloadHandler(const DownloadHandler&) = delete;
    DownloadHandler& operator=(const DownloadHandler&) = delete;
    virtual ~DownloadHandler() = default;

    // One received chunk. Returning false stops the transfer, which then ends
    // with a network error.
    virtual bool ReceiveData(const std::uint8_t* bytes, int dataLength) = 0;
    // Called once, only when the server announces a body length.
    virtual void ReceiveContentLength(std::uint64_t contentLength) { (void)contentLength; }
    // Called once when the transfer succeeded.
    virtual void CompleteContent() {}
    virtual float GetProgress() { return 0.0f; }

    // Entry point of the web client: hands a raw chunk to ReceiveData.
    virtual bool Deliver(const std::uint8_t* bytes, std::size_t length);
    // Preferred size of the chunks the client reads, 0 for its default.
    virtual std::size_t PreferredChunkSize() const { return 0; }

    // What a request with this handler accepts unless it says otherwise
    // (WebRequest::SetMaxBodySize, an Accept-Encoding header). A streaming
    // receiver takes any length, and compressed bodies are decoded for it.
    // Largest body in bytes after decoding, 0 for no limit.
    virtual std::uint64_t DefaultMaxBodySize() const { return 0; }
    virtual bool DecodesByDefault() const { return true; }
};

// Keeps the whole body in memory. Read Data()/Text() after the request is done.
// Memory is what a hostile server attacks, so by default a body is limited
// to 256 MiB and arrives as the server stores it: no compressed body is
// asked for, and none is inflated on the way in.
class DownloadHandlerBuffer : public DownloadHandler {
public:
    static constexpr std::uint64_t kDefaultMaxBodySize = 256ull << 20;

    bool ReceiveData(const std::uint8_t* bytes, int dataLength) override;
    void ReceiveContentLength(std::uint64_t contentLength) override;
    std::uint64_t DefaultMaxBodySize() const override { return kDefaultMaxBodySize; }
    bool DecodesByDefault() const override { return false; }

    const std::vector<std::uint8_t>& Data() const { return m_data; }
    std::string Text() const { return std::string(m_data.begin(), m_data.end()); }

private:
    std::vector<std::uint8_t> m_data;
};

// Base for streaming receivers. With a preallocated buffer, each chunk is
// copied into that buffer and handed over in pieces no larger than it, so a
// receiver sees one fixed block of memory however the network splits the data.
class DownloadHandlerScript : public DownloadHandler {
public:
    DownloadHandlerScript() = default;
    explicit DownloadHandlerScript(std::size_t preallocatedBufferSize);

    bool Deliver(const std::uint8_t* bytes, std::size_t length) override;
    std::size_t PreferredChunkSize() const override { return m_buffer.size(); }
    std::size_t BufferSize() const { return m_buffer.size(); }
    const std::uint8_t* BufferData() const { return m_buffer.data(); }

private:
    std::vector<std::uint8_t> m_buffer;
};

}  // namespace engine
