#include "engine/audio/OggDecoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

namespace engine {
namespace {

struct VorbisCloser {
    void operator()(stb_vorbis* v) const { stb_vorbis_close(v); }
};

constexpr int kBlockFrames = 4096;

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
    int code = 0;
    std::unique_ptr<stb_vorbis, VorbisCloser> vorbis(
        stb_vorbis_open_memory(bytes.data(), static_cast<int>(bytes.size()), &code, nullptr));
    if (!vorbis) {
        error = "no Vorbis stream (stb_vorbis error " + std::to_string(code) + ")";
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
