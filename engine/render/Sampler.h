#pragma once
// Texture sampling on RGBA8 pixel levels. Bilinear weights use 8 fractional
// bits, like texture units do, so the fast stamp path and the general
// triangle path produce the same texels for the same coordinates.

#include <cmath>
#include <cstdint>

#include "engine/math/Color.h"
#include "engine/render/TextureTypes.h"

namespace engine {

// One mip level of a texture as the rasteriser reads it. Row 0 is the
// bottom row (texture coordinate v = 0).
struct SamplerView {
    const Color32* pixels = nullptr;
    int width = 0;
    int height = 0;
    TextureWrapMode wrapU = TextureWrapMode::Repeat;
    TextureWrapMode wrapV = TextureWrapMode::Repeat;
    FilterMode filter = FilterMode::Bilinear;

    bool Valid() const { return pixels && width > 0 && height > 0; }
};

// Maps a texel index of any value into 0..size-1 by the wrap mode.
inline int WrapIndex(int i, int size, TextureWrapMode mode) {
    switch (mode) {
        case TextureWrapMode::Clamp:
            return i < 0 ? 0 : (i >= size ? size - 1 : i);
        case TextureWrapMode::Repeat: {
            int m = i % size;
            return m < 0 ? m + size : m;
        }
        case TextureWrapMode::Mirror: {
            const int period = size * 2;
            int m = i % period;
            if (m < 0) m += period;
            return m < size ? m : period - 1 - m;
        }
        case TextureWrapMode::MirrorOnce: {
            // Mirrored once around 0, clamped beyond.
            int m = i < 0 ? -i - 1 : i;
            return m >= size ? size - 1 : m;
        }
    }
    return 0;
}

// Integer texel position and 8-bit fraction for one axis of a bilinear tap.
struct BilinearAxis {
    int i0, i1;  // wrapped neighbours
    int frac;    // weight of i1 in 0..256
};

inline BilinearAxis BilinearSetup(float coord, int size, TextureWrapMode mode) {
    const float t = coord * static_cast<float>(size) - 0.5f;
    const float fl = std::floor(t);
    // Clamp before converting: coordinates far outside must not overflow,
    // and one that is not a number (or an infinite one's weight) takes the
    // lower bound rather than an undefined conversion.
    const float clampedFl = fl > -1e8f ? (fl < 1e8f ? fl : 1e8f) : -1e8f;
    int base = static_cast<int>(clampedFl);
    const float weight = t - fl;
    int frac = weight > 0.0f ? static_cast<int>(weight * 256.0f + 0.5f) : 0;
    if (frac >= 256) {
        frac = 0;
        ++base;
    }
    return {WrapIndex(base, size, mode), WrapIndex(base + 1, size, mode), frac};
}

inline int PointSetup(float coord, int size, TextureWrapMode mode) {
    float t = std::floor(coord * static_cast<float>(size));
    t = t > -1e8f ? (t < 1e8f ? t : 1e8f) : -1e8f;
    return WrapIndex(static_cast<int>(t), size, mode);
}

// Filters four texels with 8-bit weights: across first (a-b and c-d), then
// down, rounding to nearest at each step. The stamp path's SIMD kernel does
// exactly this arithmetic.
inline int LerpChannel(int p, int q, int f) { return (p * (256 - f) + q * f + 128) >> 8; }

inline Color32 Bilerp(Color32 a, Color32 b, Color32 c, Color32 d, int fx, int fy) {
    // a (x0,y0) b (x1,y0) c (x0,y1) d (x1,y1)
    auto ch = [&](int ca, int cb, int cc, int cd) {
        return static_cast<std::uint8_t>(LerpChannel(LerpChannel(ca, cb, fx), LerpChannel(cc, cd, fx), fy));
    };
    return {ch(a.r, b.r, c.r, d.r), ch(a.g, b.g, c.g, d.g), ch(a.b, b.b, c.b, d.b), ch(a.a, b.a, c.a, d.a)};
}

inline Color32 SampleTexel(const SamplerView& s, float u, float v) {
    if (s.filter == FilterMode::Point) {
        const int x = PointSetup(u, s.width, s.wrapU);
        const int y = PointSetup(v, s.height, s.wrapV);
        return s.pixels[y * s.width + x];
    }
    const BilinearAxis ax = BilinearSetup(u, s.width, s.wrapU);
    const BilinearAxis ay = BilinearSetup(v, s.height, s.wrapV);
    const Color32* r0 = s.pixels + ay.i0 * s.width;
    const Color32* r1 = s.pixels + ay.i1 * s.width;
    return Bilerp(r0[ax.i0], r0[ax.i1], r1[ax.i0], r1[ax.i1], ax.frac, ay.frac);
}

inline Color SampleColor(const SamplerView& s, float u, float v) {
    if (!s.Valid()) return Color::White();
    return static_cast<Color>(SampleTexel(s, u, v));
}

}  // namespace engine
