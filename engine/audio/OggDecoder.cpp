#include "engine/audio/OggDecoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#define STB_VORBIS_HEADER_ONLY
#define STB_VORBIS_NO_STDIO
#include <stb/stb_vorbis.h>

namespace engine {
namespace {

struct VorbisCloser {
    void operator()(stb_vorbis* v) const { stb_vorbis_close(v); }
};

constexpr int kBlockFrames = 4096;
// stb_vorbis believes the sizes in a stream's setup header (a codebook may
// claim sixteen million entries) and leaks some of what it allocated when
// it then refuses the stream. So it works inside a buffer of ours: first of
// a size that real streams fit in, grown only while the setup asks for
// more, up to a limit.
constexpr int kArenaStart = 256 << 10;
constexpr int kArenaLimit = 16 << 20;
// The comment header goes into that buffer too (at most eight bytes of it
// per byte of header), so it has to fit in a buffer within the limit.
constexpr std::size_t kCommentLimit = (kArenaLimit - kArenaStart) / 8;

std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The second packet of the first logical stream: the Vorbis comment header.
// Empty with a reason when the pages end or break before it is whole.
std::vector<std::uint8_t> CommentPacket(std::span<const std::uint8_t> bytes, std::string& error) {
    std::vector<std::uint8_t> packet;
    int index = 0;  // of the packet being read
    bool first = true;
    std::uint32_t serial = 0;
    std::size_t offset = 0;
    while (offset + 27 <= bytes.size()) {
        const std::uint8_t* page = bytes.data() + offset;
        if (std::memcmp(page, "OggS", 4) != 0) break;
        const std::size_t segments = page[26];
        if (offset + 27 + segments > bytes.size()) break;
        std::size_t body = offset + 27 + segments;
        const bool ours = first || U32(page + 14) == serial;
        if (first) serial = U32(page + 14);
        first = false;
        for (std::size_t s = 0; s < segments; ++s) {
            const std::size_t lace = page[27 + s];
            if (body + lace > bytes.size()) break;
            if (ours && index == 1) {
                packet.insert(packet.end(), bytes.begin() + static_cast<std::ptrdiff_t>(body),
                              bytes.begin() + static_cast<std::ptrdiff_t>(body + lace));
                if (packet.size() > kCommentLimit) {
                    error = "comment header larger than " + std::to_string(kCommentLimit) + " bytes";
                    return {};
                }
            }
            body += lace;
            // A lacing value below 255 ends a packet.
            if (ours && lace < 255 && ++index == 2) return packet;
        }
        offset = body;
    }
    error = "stream ends before its headers do";
    return {};
}

// stb_vorbis reads the comment header's counts and lengths as given, and
// when they run past the packet (or the allocation they ask for fails) it
// reads and releases entries that were never made. Every count and length
// is checked against the packet first.
bool CommentsFit(const std::vector<std::uint8_t>& packet, std::string& error) {
    const std::size_t n = packet.size();
    if (n < 7 || packet[0] != 3 || std::memcmp(packet.data() + 1, "vorbis", 6) != 0) {
        error = "no Vorbis comment header";
        return false;
    }
    std::size_t pos = 7;
    const auto take = [&](std::uint64_t length) {
        if (length > n - pos) return false;
        pos += static_cast<std::size_t>(length);
        return true;
    };
    const auto length = [&](std::uint64_t& value) {
        if (n - pos < 4) return false;
        value = U32(packet.data() + pos);
        pos += 4;
        return true;
    };
    std::uint64_t vendor = 0, count = 0;
    bool fits = length(vendor) && take(vendor) && length(count);
    for (std::uint64_t i = 0; fits && i < count; ++i) {
        std::uint64_t comment = 0;
        fits = length(comment) && take(comment);
    }
    if (!fits) {
        error = "comment header claims more than it holds";
        return false;
    }
    return true;
}

}  // namespace

bool OggDecoder::IsOgg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0;
}

bool OggDecoder::Decode(std::span<const std::uint8_t> bytes, AudioData& out, std::string& error) {
    if (!IsOgg(bytes)) {
        error = "not an Ogg stream";
        return false;
    }
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        error = "file too large";
        return false;
    }
    const std::vector<std::uint8_t> comments = CommentPacket(bytes, error);
    if (comments.empty() || !CommentsFit(comments, error)) {
        error = "no Vorbis stream: " + error;
        return false;
    }

    int code = 0;
    std::unique_ptr<char[]> arena;  // outlives the decoder, which lives in it
    std::unique_ptr<stb_vorbis, VorbisCloser> vorbis;
    const int firstSize = kArenaStart + static_cast<int>(8 * comments.size());
    for (int size = firstSize;; size = std::min(size * 4, kArenaLimit)) {
        arena.reset(new char[static_cast<std::size_t>(size)]);
        stb_vorbis_alloc alloc{arena.get(), size};
        vorbis.reset(stb_vorbis_open_memory(bytes.data(), static_cast<int>(bytes.size()), &code, &alloc));
        if (vorbis || code != VORBIS_outofmem || size >= kArenaLimit) break;
    }
    if (!vorbis) {
        error = code == VORBIS_outofmem
                    ? "no Vorbis stream: its setup needs more than " + std::to_string(kArenaLimit >> 20) + " MiB"
                    : "no Vorbis stream (stb_vorbis error " + std::to_string(code) + ")";
        return false;
    }
    const stb_vorbis_info info = stb_vorbis_get_info(vorbis.get());
    const int channels = info.channels;
    // One frame's worth checks channels and frequency; length comes after.
    if (std::string problem = AudioData::ShapeProblem(channels, info.sample_rate, static_cast<unsigned>(channels));
        !problem.empty()) {
        error = std::move(problem);
        return false;
    }

    AudioData data;
    data.channels = channels;
    data.frequency = static_cast<int>(info.sample_rate);
    // The last page's length is only a hint: the reservation stays within
    // what a Vorbis stream of this size can plausibly expand to.
    const unsigned declared = stb_vorbis_stream_length_in_samples(vorbis.get());
    const std::size_t hint = static_cast<std::size_t>(declared) * static_cast<std::size_t>(channels);
    data.samples.reserve(std::min({hint, bytes.size() * 32, AudioData::kMaxSamples}));

    std::vector<short> block(static_cast<std::size_t>(kBlockFrames) * channels);
    for (;;) {
        const int frames = stb_vorbis_get_samples_short_interleaved(vorbis.get(), channels, block.data(),
                                                                    static_cast<int>(block.size()));
        if (frames <= 0) break;
        const std::size_t count = static_cast<std::size_t>(frames) * channels;
        if (data.samples.size() + count > AudioData::kMaxSamples) {
            error = "too long: more than " + std::to_string(AudioData::kMaxSamples) + " samples";
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) data.samples.push_back(block[i] / 32768.0f);
    }
    if (std::string problem = data.Problem(); !problem.empty()) {
        error = std::move(problem);
        return false;
    }
    out = std::move(data);
    return true;
}

}  // namespace engine
