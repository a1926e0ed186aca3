#pragma once
// Streaming receiver that appends each chunk to an open file and counts it.
// The web client's worker thread calls the receive operations; the main
// thread reads the counters during its poll without locking (atomics, so a
// progress value may be a chunk behind, which is harmless).
//
// Chunks are appended with the stream's own buffering: a stream opened with
// a large buffer (SingleStreamingWebRequest opens its file with one of the
// receive size) gathers them and reaches the file in whole blocks, so a
// download costs one write() per block instead of one per network chunk.
// The end of a successful transfer flushes the stream; after a failed one
// the rest is written when the stream is closed.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "engine/net/DownloadHandler.h"

namespace CustomDownloader {

class SingleStreamingDownloader : public engine::DownloadHandlerScript {
public:
    // `fs` is written at its current end; `bufferSize` is the receive size:
    // the largest chunk asked of the web client, and the block size of the
    // stream the request opens. `totalSize` is the expected body size
    // (replaced by the server's announcement, if any). A `sizeLimit` stops
    // the transfer (ending it in error) before more than that many bytes
    // are written: for bodies whose exact size is known beforehand.
    SingleStreamingDownloader(std::shared_ptr<std::FILE> fs, std::size_t bufferSize, std::int32_t totalSize,
                              std::optional<std::int64_t> sizeLimit = std::nullopt);

    bool ReceiveData(const std::uint8_t* bytes, int dataLength) override;
    void ReceiveContentLength(std::uint64_t contentLength) override;
    void CompleteContent() override;
    float GetProgress() override;
    std::size_t PreferredChunkSize() const override { return _bufferSize; }

    float Progress() { return GetProgress(); }
    // All that was expected arrived and reached the file.
    bool IsComplete() const;
    // Fewer bytes arrived than expected (or announced). Meaningful once the
    // transfer has ended: a body that stops short is never a whole file.
    bool IsShort() const;
    // A write to the file failed (disk full...): the file is not the body,
    // however much of it arrived. 0 or the errno of the failure.
    int WriteError() const { return _writeError.load(std::memory_order_acquire); }

    std::size_t BufferSize() const { return _bufferSize; }
    std::int32_t Total() const { return _total.load(std::memory_order_relaxed); }
    std::int64_t ReceivedLength() const { return _receivedLen.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::FILE> _fs;
    // Expected bytes; 32-bit like the sizes of the content lists.
    std::atomic<std::int32_t> _total;
    std::atomic<std::int64_t> _receivedLen{0};
    std::atomic<int> _writeError{0};
    std::size_t _bufferSize;
    std::optional<std::int64_t> _sizeLimit;
};

}  // namespace CustomDownloader
