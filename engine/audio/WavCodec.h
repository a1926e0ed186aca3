#pragma once
// RIFF WAVE files: reads integer PCM of 8 (unsigned), 16, 24 and 32 bits and
// IEEE float of 32 and 64 bits, plain or in the extensible layout; writes
// 32-bit float, which holds a mix without loss.
//
// Sizes are read from the file but never believed beyond its end: a data
// chunk longer than the file (as streaming writers leave them) is read as
// far as the file goes, in whole frames, and the sample count is checked
// against AudioData's limits before anything is allocated. Float samples
// are clamped to [-1, 1], with NaN and infinities read as silence.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/audio/AudioData.h"

namespace engine {

class WavCodec {
public:
    // Starts with "RIFF" and "WAVE".
    static bool IsWav(std::span<const std::uint8_t> bytes);

    // False with a reason in `error` (and `out` untouched) when the bytes are
    // no WAV file this codec reads or break AudioData's limits.
    static bool Decode(std::span<const std::uint8_t> bytes, AudioData& out, std::string& error);

    // 32-bit float WAV of interleaved samples. Any whole-frame data encodes,
    // even data that Decode would refuse for its limits.
    static std::vector<std::uint8_t> EncodeFloat(std::span<const float> samples, int channels, int frequency);
    static bool WriteFloat(const std::string& path, std::span<const float> samples, int channels, int frequency);
};

}  // namespace engine
