// WavCodec::Decode on arbitrary bytes: either a refusal with a reason and
// the output untouched, or a clip within AudioData's limits whose samples
// are finite and in [-1, 1]; the decoded samples written back as a float
// WAV decode to exactly the same, and the clip-level decoder agrees.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioData.h"
#include "engine/audio/WavCodec.h"

#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace engine;
    const std::span<const std::uint8_t> bytes(data, size);

    AudioData out;
    out.channels = -1;  // a refusal leaves it so
    std::string error;
    const bool decoded = WavCodec::Decode(bytes, out, error);

    AudioData viaClip;
    std::string clipError;
    REQUIRE(AudioClip::DecodeData(bytes, viaClip, clipError) == decoded || !WavCodec::IsWav(bytes));

    if (!decoded) {
        REQUIRE(!error.empty());
        REQUIRE(out.channels == -1 && out.frequency == 0 && out.samples.empty());
        return 0;
    }
    REQUIRE(error.empty());
    REQUIRE(WavCodec::IsWav(bytes));
    REQUIRE(out.Problem().empty());
    // No more samples than the file has bytes: nothing was believed beyond its end.
    REQUIRE(out.samples.size() <= size);
    for (float s : out.samples) REQUIRE(std::isfinite(s) && s >= -1.0f && s <= 1.0f);
    REQUIRE(viaClip.channels == out.channels && viaClip.frequency == out.frequency && viaClip.samples == out.samples);

    const std::vector<std::uint8_t> encoded = WavCodec::EncodeFloat(out.samples, out.channels, out.frequency);
    AudioData again;
    std::string againError;
    REQUIRE(WavCodec::Decode(encoded, again, againError));
    REQUIRE(again.channels == out.channels && again.frequency == out.frequency && again.samples == out.samples);
    return 0;
}
