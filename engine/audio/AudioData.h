#pragma once
// Decoded sound: interleaved float samples in [-1, 1] (one frame holds one
// sample per channel), with the limits every decoder enforces before it
// allocates, so a file that declares absurd sizes is refused rather than
// believed.

#include <cstddef>
#include <string>
#include <vector>

namespace engine {

struct AudioData {
    static constexpr int kMaxChannels = 8;
    static constexpr int kMinFrequency = 1000;
    static constexpr int kMaxFrequency = 384000;
    // Interleaved samples of one clip: 256 MiB of floats, over eleven
    // minutes of 48 kHz stereo.
    static constexpr std::size_t kMaxSamples = std::size_t{1} << 26;

    int channels = 0;
    int frequency = 0;
    std::vector<float> samples;

    std::size_t Frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }

    // Empty when the data can be played: channels and frequency in range,
    // at least one frame, whole frames only, no more than kMaxSamples.
    std::string Problem() const;
    // The same check on a shape, for decoders to run before they allocate.
    static std::string ShapeProblem(long long channels, long long frequency, unsigned long long sampleCount);
};

}  // namespace engine
