#include "engine/net/DownloadHandler.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace engine {

bool DownloadHandler::Deliver(const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        const std::size_t piece = std::min<std::size_t>(length, INT_MAX);
        if (!ReceiveData(bytes, static_cast<int>(piece))) return false;
        bytes += piece;
        length -= piece;
    }
    return true;
}

bool DownloadHandlerBuffer::ReceiveData(const std::uint8_t* bytes, int dataLength) {
    if (bytes == nullptr || dataLength <= 0) return false;
    // Past 1 MiB, grow in steps of at least 64 MiB: above malloc's largest
    // mmap threshold (32 MiB), such blocks come straight from the system,
    // whose pages count only once written and go back as soon as the buffer
    // moves on. Smaller steps would be served from the heap and, once
    // outgrown, stay resident there, up to tens of MiB beyond the body.
    constexpr std::size_t kSmallBody = 1u << 20;
    constexpr std::size_t kLargeStep = 64u << 20;
    const std::size_t needed = m_data.size() + static_cast<std::size_t>(dataLength);
    if (needed > m_data.capacity() && needed > kSmallBody) {
        m_data.reserve(std::max({needed, 2 * m_data.capacity(), kLargeStep}));
    }
    m_data.insert(m_data.end(), bytes, bytes + dataLength);
    return true;
}

void DownloadHandlerBuffer::ReceiveContentLength(std::uint64_t contentLength) {
    // The announcement is only a hint; cap the reservation so a lying header
    // cannot make us allocate gigabytes up front.
    constexpr std::uint64_t kMaxReserve = 64ull << 20;
    m_data.reserve(static_cast<std::size_t>(std::min(contentLength, kMaxReserve)));
}

DownloadHandlerScript::DownloadHandlerScript(std::size_t preallocatedBufferSize)
    : m_buffer(std::min<std::size_t>(preallocatedBufferSize, INT_MAX)) {}

bool DownloadHandlerScript::Deliver(const std::uint8_t* bytes, std::size_t length) {
    if (m_buffer.empty()) return DownloadHandler::Deliver(bytes, length);
    while (length > 0) {
        const std::size_t piece = std::min(length, m_buffer.size());
        std::memcpy(m_buffer.data(), bytes, piece);
        if (!ReceiveData(m_buffer.data(), static_cast<int>(piece))) return false;
        bytes += piece;
        length -= piece;
    }
    return true;
}

}  // namespace engine
