/*
 * Checks whether a sound's channels, frequency and sample count fit the limits, answering with the
 * first problem found or an empty string.
 */
#include "engine/audio/AudioData.h"

namespace engine {

std::string AudioData::ShapeProblem(long long channels, long long frequency, unsigned long long sampleCount) {
    if (channels < 1 || channels > kMaxChannels) {
        return "unsupported channel count " + std::to_string(channels) + " (1 to " + std::to_string(kMaxChannels) +
               ")";
    }
    if (frequency < kMinFrequency || frequency > kMaxFrequency) {
        return "unsupported frequency " + std::to_string(frequency) + " Hz (" + std::to_string(kMinFrequency) +
               " to " + std::to_string(kMaxFrequency) + ")";
    }
    if (sampleCount == 0) return "no samples";
    // The channel check above has ruled out zero, so this remainder is defined. Seven samples in
    // two channels are refused, since the last frame would lack a sample.
    if (sampleCount % static_cast<unsigned long long>(channels) != 0) return "samples do not fill whole frames";
    if (sampleCount > kMaxSamples) {
        return "too long: " + std::to_string(sampleCount) + " samples (at most " + std::to_string(kMaxSamples) + ")";
    }
    return {};
}

std::string AudioData::Problem() const { return ShapeProblem(channels, frequency, samples.size()); }

}  // namespace engine
