#pragma once
// Row kernels of the rasteriser: brush stamp rows, colour-only triangle
// spans and blends. Each comes in a portable build and, on x86, SSE2 and
// AVX2 builds; all give the same pixels bit for bit, and the scalar
// helpers below are what the vector builds run on their edges and tails.
// Internal to engine/render.

#include <cstddef>
#include <cstdint>

#include "engine/math/Color.h"
#include "engine/render/Blend.h"
#include "engine/render/BlendOps.h"
#include "engine/render/Sampler.h"

namespace engine::raster {

// Pixels one kernel call covers at most; callers cut longer rows.
inline constexpr int kMaxRow = 256;

// A unit-scale stamp: every pixel has the same bilinear weights, so each
// texel line is filtered across once (weight fx) into 16-bit channels and
// a row blends two filtered lines down (weight fy), rounding as Bilerp.
struct StampParams {
    int m[4];      // tint per channel, 8.8 fixed point, each at most 256
    int minAlpha;  // keep a pixel when its filtered alpha is at least this (256 keeps none)
};

// Per-stamp choices, fixed at compile time in each row kernel.
enum StampFlags : unsigned {
    kModulate = 1u,     // tint is not white
    kPremultiply = 2u,  // colour times alpha after tinting
    kCut = 4u,          // a cut-off may discard pixels
};
inline constexpr int kStampVariants = 8;

// One texture row as a stamp reads it: texel `base + i` for stamp column
// i, wrapped where it falls outside the row. Lines are read in place; only
// the texels past an end go through the wrap.
struct TexelLine {
    const Color32* texels;
    int width;
    int base;
    TextureWrapMode wrap;

    const Color32& At(int i) const {
        const int k = base + i;
        return texels[k >= 0 && k < width ? k : WrapIndex(k, width, wrap)];
    }
    // Columns [InFirst(), InEnd(w)) read texels k and k + 1 inside the row.
    int InFirst() const { return base >= 0 ? 0 : -base; }
    int InEnd(int w) const {
        const int end = width - 1 - base;
        return end < w ? (end < 0 ? 0 : end) : w;
    }
};

// Filters the first line of a stamp: w columns into h (4 channels each).
using FilterLineFn = void (*)(const TexelLine& line, int w, int fx, std::uint16_t* h);
// One stamp row: filters `next` into `below`, blends it with the filtered
// line `above`, and writes the tinted source pixels of the row to src and,
// for kCut, keep bytes. Returns whether any pixel was discarded.
using StampRowFn = bool (*)(const TexelLine& next, int w, int fx, int fy, const std::uint16_t* above,
                            std::uint16_t* below, const StampParams& p, Color32* src, std::uint8_t* keep);

// A unit-scale stamp piece (at most kMaxRow columns) blended straight into
// the target: for each row what StampRowFn computes, then the blend, with
// the source pixels never leaving registers. Discarded pixels and (where
// the blend leaves the target alone under a clear source) clear ones are
// skipped a group at a time.
struct StampSource {
    const Color32* texels;
    int width, height;
    TextureWrapMode wrapU, wrapV;
    int colBase, rowBase;  // unwrapped texel of the first column and row
    int fx, fy;            // filter weights across and down

    TexelLine Line(int row) const {
        return {texels + static_cast<std::ptrdiff_t>(WrapIndex(rowBase + row, height, wrapV)) * width, width, colBase,
                wrapU};
    }
};
// dst is the piece's first pixel, rows `stride` pixels apart.
using StampBlendFn = void (*)(const StampSource& s, int w, int h, const StampParams& p, Color32* dst,
                              std::ptrdiff_t stride);

// Target rows are a canvas width apart, too far for the hardware
// prefetcher: rows ahead are requested while the current one blends. The
// compiler treats a prefetch as free of effects and drops whole helper
// calls made only of them, hence the volatile instruction.
inline void PrefetchLine(const char* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*p));
#else
    __builtin_prefetch(p, 1);
#endif
}
inline constexpr int kPrefetchRows = 4;
inline void PrefetchPixels(const Color32* row, int count) {
    const char* p = reinterpret_cast<const char*>(row);
    for (int b = 0; b < count * 4; b += 64) PrefetchLine(p + b);
    PrefetchLine(p + count * 4 - 1);
}

// Blend pairs with a fused stamp kernel in the vector builds: the ones the
// painters and sprites draw with. Any other pair, and the portable build,
// run the row kernel and then the blend.
inline constexpr int kFusedPairCount = 6;
inline constexpr int kFusedPairs[kFusedPairCount][2] = {{5, 10}, {5, 1}, {5, 5}, {0, 10}, {1, 10}, {1, 0}};

inline constexpr int FusedPairIndex(int src, int dst) {
    for (int i = 0; i < kFusedPairCount; ++i)
        if (kFusedPairs[i][0] == src && kFusedPairs[i][1] == dst) return i;
    return -1;
}

// A triangle span whose colour follows from the vertex colour alone:
// channel c of pixel i is base[c] + delta[c] * i, then
//   m = colour * tint; m = 1 + (m - 1) * factor; m.a *= alpha;
//   premultiplied: m.rgb *= m.a;
// quantised to bytes; a pixel whose alpha is below cutoff is discarded. In
// floats, in this order: the same arithmetic as the programs' own.
struct ColorSpanSetup {
    float base[4];
    float delta[4];
    float tint[4];
    float factor;
    float alpha;
    float cutoff;
};
// Writes n source pixels and keep bytes; returns whether any was discarded.
using ColorSpanFn = bool (*)(const ColorSpanSetup& s, int n, Color32* src, std::uint8_t* keep);

struct KernelSet {
    FilterLineFn filterLine;
    StampRowFn stampRows[kStampVariants];  // by StampFlags
    ColorSpanFn colorSpans[2];             // [premultiply]
    BlendSpanFn blends[kBlendFactorCount * kBlendFactorCount];
    StampBlendFn fusedStamps[kFusedPairCount][kStampVariants];  // all null where the build has none

    BlendSpanFn Blend(int src, int dst) const {
        if (!IsValidBlendCode(src)) src = 1;
        if (!IsValidBlendCode(dst)) dst = 0;
        return blends[src * kBlendFactorCount + dst];
    }
    // Null when the pair has no fused kernel in this build.
    StampBlendFn FusedStamp(unsigned flags, int src, int dst) const {
        const int pair = FusedPairIndex(src, dst);
        return pair < 0 ? nullptr : fusedStamps[pair][flags];
    }
};

const KernelSet& PortableKernels();
const KernelSet* Sse2Kernels();  // null where not built
const KernelSet* Avx2Kernels();  // null where not built or the processor lacks AVX2
// The set Rasterizer::SetStampKernel chose.
const KernelSet& ActiveKernels();

// Whether a source of alpha 0 leaves the destination as it is.
template <int S, int D>
inline constexpr bool kClearIsNoop = (S == 0 || S == 5) && (D == 1 || D == 10);

// ---- Scalar arithmetic, shared by every build -------------------------

inline std::uint8_t Modulate(int c, int m) {
    const int v = (c * m + 128) >> 8;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

inline Color32 PremultiplyColor(Color32 c) {
    return {static_cast<std::uint8_t>(Div255(c.r * c.a)), static_cast<std::uint8_t>(Div255(c.g * c.a)),
            static_cast<std::uint8_t>(Div255(c.b * c.a)), c.a};
}

// Column i of a line filtered across.
inline void FilterTexel(const TexelLine& line, int i, int fx, std::uint16_t* h) {
    const Color32 a = line.At(i), b = line.At(i + 1);
    h[0] = static_cast<std::uint16_t>(LerpChannel(a.r, b.r, fx));
    h[1] = static_cast<std::uint16_t>(LerpChannel(a.g, b.g, fx));
    h[2] = static_cast<std::uint16_t>(LerpChannel(a.b, b.b, fx));
    h[3] = static_cast<std::uint16_t>(LerpChannel(a.a, b.a, fx));
}

// Pixel i of a stamp row: `next` filtered into `below`, blended with the
// filtered line `above`. Returns whether the pixel is kept.
template <unsigned Flags>
inline bool StampTexel(const TexelLine& next, int i, int fx, int fy, const std::uint16_t* above,
                       std::uint16_t* below, const StampParams& p, Color32& out) {
    const std::uint16_t* up = above + 4 * i;
    std::uint16_t* down = below + 4 * i;
    FilterTexel(next, i, fx, down);
    Color32 t(static_cast<std::uint8_t>(LerpChannel(up[0], down[0], fy)),
              static_cast<std::uint8_t>(LerpChannel(up[1], down[1], fy)),
              static_cast<std::uint8_t>(LerpChannel(up[2], down[2], fy)),
              static_cast<std::uint8_t>(LerpChannel(up[3], down[3], fy)));
    // The cut-off looks at the texel alpha before the tint.
    const bool kept = (Flags & kCut) == 0 || t.a >= p.minAlpha;
    if constexpr ((Flags & kModulate) != 0)
        t = Color32(Modulate(t.r, p.m[0]), Modulate(t.g, p.m[1]), Modulate(t.b, p.m[2]), Modulate(t.a, p.m[3]));
    if constexpr ((Flags & kPremultiply) != 0) t = PremultiplyColor(t);
    out = t;
    return kept;
}

// NaN becomes 0, as the vector kernels' max(v, 0) makes it.
inline std::uint8_t QuantizeUnit(float v) {
    v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

// Pixel i of a colour span. Returns whether it is kept.
template <bool Premultiply>
inline bool ColorPixel(const ColorSpanSetup& s, int i, Color32& out) {
    const float fi = static_cast<float>(i);
    float c[4];
    for (int k = 0; k < 4; ++k) {
        const float m = (s.base[k] + s.delta[k] * fi) * s.tint[k];
        c[k] = 1.0f + (m - 1.0f) * s.factor;
    }
    c[3] *= s.alpha;
    if constexpr (Premultiply) {
        c[0] *= c[3];
        c[1] *= c[3];
        c[2] *= c[3];
    }
    out = Color32(QuantizeUnit(c[0]), QuantizeUnit(c[1]), QuantizeUnit(c[2]), QuantizeUnit(c[3]));
    return !(c[3] < s.cutoff);
}

}  // namespace engine::raster
