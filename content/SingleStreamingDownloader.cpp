#include "content/SingleStreamingDownloader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>

namespace CustomDownloader {

// No preallocated buffer in the base: it would copy every chunk once more
// before this handler sees it, and the stream gathers them anyway.
SingleStreamingDownloader::SingleStreamingDownloader(std::shared_ptr<std::FILE> fs, std::size_t bufferSize,
                                                     std::int32_t totalSize, std::optional<std::int64_t> sizeLimit)
    : _fs(std::move(fs)),
      _total(totalSize),
      _bufferSize(std::min<std::size_t>(bufferSize, INT_MAX)),
      _sizeLimit(sizeLimit) {}

bool SingleStreamingDownloader::ReceiveData(const std::uint8_t* bytes, int dataLength) {
    if (bytes == nullptr || dataLength < 1) return false;
    // A failed write (disk full...) stops the transfer, which then ends in
    // error instead of leaving a silently short file.
    if (!_fs || WriteError() != 0) return false;
    // A body longer than it can be is never written out to its end.
    if (_sizeLimit && _receivedLen.load(std::memory_order_relaxed) + dataLength > *_sizeLimit) return false;
    const auto length = static_cast<std::size_t>(dataLength);
    errno = 0;
    if (std::fwrite(bytes, 1, length, _fs.get()) != length) {
        _writeError.store(errno != 0 ? errno : EIO, std::memory_order_release);
        return false;
    }
    _receivedLen.fetch_add(dataLength, std::memory_order_relaxed);
    return true;
}

void SingleStreamingDownloader::ReceiveContentLength(std::uint64_t contentLength) {
    // Lengths beyond the 32-bit range saturate rather than wrap negative.
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    _total.store(static_cast<std::int32_t>(std::min(contentLength, max)), std::memory_order_relaxed);
}

// The count stays what really arrived: a body without a length that ends
// early must show as short, not be rounded up to the expected size. What the
// stream still holds is written now, before the transfer reports done, so a
// finished download is in the file; a failing write marks it as not whole.
void SingleStreamingDownloader::CompleteContent() {
    if (!_fs || WriteError() != 0) return;
    errno = 0;
    if (std::fflush(_fs.get()) != 0) _writeError.store(errno != 0 ? errno : EIO, std::memory_order_release);
}

float SingleStreamingDownloader::GetProgress() {
    const std::int64_t total = _total.load(std::memory_order_relaxed);
    const std::int64_t received = _receivedLen.load(std::memory_order_relaxed);
    if (total == 0) return 0.0f;
    if (received < total) return static_cast<float>(static_cast<double>(received) / static_cast<double>(total));
    return 1.0f;
}

bool SingleStreamingDownloader::IsShort() const {
    const std::int64_t total = _total.load(std::memory_order_relaxed);
    return total > 0 && _receivedLen.load(std::memory_order_relaxed) < total;
}

bool SingleStreamingDownloader::IsComplete() const {
    const std::int64_t total = _total.load(std::memory_order_relaxed);
    return total > 0 && _receivedLen.load(std::memory_order_relaxed) >= total && WriteError() == 0;
}

}  // namespace CustomDownloader
