// OggDecoder::Decode on arbitrary bytes: either a refusal with a reason and
// the output untouched, or a clip within AudioData's limits with finite
// samples in [-1, 1) that match, sample for sample, what stb_vorbis's own
// whole-file decoder makes of the same bytes.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "engine/audio/AudioData.h"
#include "engine/audio/OggDecoder.h"

#define STB_VORBIS_HEADER_ONLY
#define STB_VORBIS_NO_STDIO
#include <stb/stb_vorbis.h>

#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace engine;
    const std::span<const std::uint8_t> bytes(data, size);

    AudioData out;
    out.channels = -1;  // a refusal leaves it so
    std::string error;
    if (!OggDecoder::Decode(bytes, out, error)) {
        REQUIRE(!error.empty());
        REQUIRE(out.channels == -1 && out.frequency == 0 && out.samples.empty());
        return 0;
    }
    REQUIRE(error.empty());
    REQUIRE(OggDecoder::IsOgg(bytes));
    REQUIRE(out.Problem().empty());
    for (float s : out.samples) REQUIRE(std::isfinite(s) && s >= -1.0f && s < 1.0f);

    int channels = 0, frequency = 0;
    short* reference = nullptr;
    const int frames = stb_vorbis_decode_memory(data, static_cast<int>(size), &channels, &frequency, &reference);
    REQUIRE(frames > 0 && channels == out.channels && frequency == out.frequency);
    REQUIRE(static_cast<std::size_t>(frames) == out.Frames());
    for (std::size_t i = 0; i < out.samples.size(); ++i) REQUIRE(out.samples[i] == reference[i] / 32768.0f);
    std::free(reference);
    return 0;
}
