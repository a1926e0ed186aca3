#pragma once
// Ogg Vorbis through stb_vorbis. The stream is decoded in blocks and the
// running sample count is checked against AudioData's limits as it grows,
// so neither a lying length in the last page nor a stream that expands
// without end can make it allocate past them.

#include <cstdint>
#include <span>
#include <string>

#include "engine/audio/AudioData.h"

namespace engine {

class OggDecoder {
public:
    // Starts with an Ogg page ("OggS").
    static bool IsOgg(std::span<const std::uint8_t> bytes);

    // False with a reason in `error` (and `out` untouched) when the bytes are
    // no Vorbis stream stb_vorbis reads or break AudioData's limits.
    static bool Decode(std::span<const std::uint8_t> bytes, AudioData& out, std::string& error);
};

}  // namespace engine
