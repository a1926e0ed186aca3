#pragma once
// Streaming receiver that appends each chunk to an open file and counts it.
// The web client's worker thread calls the receive operations; the main
// thread reads the counters during its poll without locking (atomics, so a
// progress value may be a chunk behind, which is harmless).

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "engine/net/DownloadHandler.h"

namespace CustomDownloader {

class SingleStreamingDownloader : public engine::DownloadHandlerScript {
public:
    // `fs` is written at its current end; `bufferSize` is the preallocated
    // receive buffer every chunk passes through; `totalSize` the expected
    // body size (replaced by the server's announcement, if any).
    SingleStreamingDownloader(std::shared_ptr<std::FILE> fs, std::size_t bufferSize, std::int32_t totalSize);

    bool ReceiveData(const std::uint8_t* bytes, int dataLength) override;
    void ReceiveContentLength(std::uint64_t contentLength) override;
    void CompleteContent() override;
    float GetProgress() override;

    float Progress() { return GetProgress(); }
    bool IsComplete() const;
    // Fewer bytes arrived than expected (or announced). Meaningful once the
    // transfer has ended: a body that stops short is never a whole file.
    bool IsShort() const;

    std::int32_t Total() const { return _total.load(std::memory_order_relaxed); }
    std::int64_t ReceivedLength() const { return _receivedLen.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::FILE> _fs;
    // Expected bytes; 32-bit like the sizes of the content lists.
    std::atomic<std::int32_t> _total;
    std::atomic<std::int64_t> _receivedLen{0};
};

}  // namespace CustomDownloader
