#pragma once
// Blending of shaded pixels into RGBA8 targets with the integer factor codes
// materials carry in "_BlendSrc" / "_BlendDst". Colour and alpha use the
// same factors, computed on 8-bit values with round-to-nearest, which is what
// a GPU does when it blends into a UNORM8 target.

#include <cstdint>

#include "engine/math/Color.h"

namespace engine {

enum class BlendFactor : int {
    Zero = 0,
    One = 1,
    DstColor = 2,
    SrcColor = 3,
    OneMinusDstColor = 4,
    SrcAlpha = 5,
    OneMinusSrcColor = 6,
    DstAlpha = 7,
    OneMinusDstAlpha = 8,
    SrcAlphaSaturate = 9,
    OneMinusSrcAlpha = 10,
};

inline constexpr int kBlendFactorCount = 11;

// Unknown codes fall back to One (source) / Zero (destination) by the caller.
inline bool IsValidBlendCode(int code) { return code >= 0 && code < kBlendFactorCount; }

// Blends `count` source pixels into `dst`. A null `keep` blends every pixel;
// otherwise pixels whose keep byte is 0 are left alone (discarded fragments).
using BlendSpanFn = void (*)(Color32* dst, const Color32* src, const std::uint8_t* keep, int count);

BlendSpanFn GetBlendSpan(int srcCode, int dstCode);

// Round-to-nearest x / 255 for x in 0..65025 and a saturating 255 above.
inline int Div255(int x) {
    x = x > 65025 ? 65025 : x;
    x += 128;
    return (x + (x >> 8)) >> 8;
}

}  // namespace engine
