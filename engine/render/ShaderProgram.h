#pragma once
// What the rasteriser runs for a draw: a pass state resolved once from the
// material (blend codes, cull, cut-off, textures, constants) and a program
// that shades whole spans of fragments, so no virtual call happens per pixel.

#include <cstdint>

#include "engine/math/Color.h"
#include "engine/math/Vector4.h"
#include "engine/render/Sampler.h"

namespace engine {

inline constexpr int kMaxSpan = 256;

// Interpolated inputs of up to kMaxSpan fragments of one row.
struct FragmentSpan {
    int count = 0;
    int x = 0;  // window column of the first fragment
    int y = 0;  // window row (0 = bottom)
    float u[kMaxSpan], v[kMaxSpan];
    float r[kMaxSpan], g[kMaxSpan], b[kMaxSpan], a[kMaxSpan];
    // World and object space positions; filled only for programs that ask.
    float wx[kMaxSpan], wy[kMaxSpan], wz[kMaxSpan];
    float ox[kMaxSpan], oy[kMaxSpan], oz[kMaxSpan];
};

// Program output, straight alpha. `keep` arrives set for fragments that
// passed the depth test; a program clears it to discard.
struct ShadedSpan {
    float r[kMaxSpan], g[kMaxSpan], b[kMaxSpan], a[kMaxSpan];
    std::uint8_t keep[kMaxSpan];
};

class ShaderProgram;

// What a program computes when texture slot 0 reads opaque white (or is
// absent), so the rasteriser can shade such spans itself: with c the
// interpolated vertex colour, or white when vertexColor is false,
//   m = c * tint;  m = Color::LerpUnclamped(white, m, factor);  m.a *= alpha;
// and then, when premultiply is set, m.rgb *= m.a; fragments whose alpha is
// below the pass's cut-off are discarded. Float operations in this order.
struct ColorOnlyForm {
    Color tint = Color::White();
    float factor = 1.0f;
    float alpha = 1.0f;
    bool vertexColor = true;
    bool premultiply = false;
};

enum class CullMode : int { Off = 0, Front = 1, Back = 2 };

struct PassState {
    const ShaderProgram* program = nullptr;
    int blendSrc = 1;  // factor codes, see Blend.h
    int blendDst = 0;
    CullMode cull = CullMode::Off;
    float cutoff = 0.0f;  // fragments with alpha below are discarded
    bool zTest = false;   // less-or-equal against the target's depth, when it has one
    bool zWrite = false;
    static constexpr int kSlots = 4;
    SamplerView textures[kSlots];
    const class Texture* sources[kSlots] = {};  // what each slot was read from (mip selection)
    Color colors[kSlots];
    Vector4 vectors[kSlots];
    float floats[8] = {};
};

class ShaderProgram {
public:
    virtual ~ShaderProgram() = default;
    virtual void Shade(const PassState& pass, const FragmentSpan& in, ShadedSpan& out) const = 0;
    // True when, for a constant vertex colour, the output is texture slot 0
    // sampled at the texture coordinate times `tint` (per channel), with the
    // colour then multiplied by its alpha when `premultiply` is set. The
    // brush stamp path relies on it.
    virtual bool ConstantTint(const PassState& pass, Color vertexColor, Color& tint, bool& premultiply) const {
        (void)pass, (void)vertexColor, (void)tint, (void)premultiply;
        return false;
    }
    // True when, for a white texture slot 0, Shade computes exactly `form`
    // and discards nothing of its own; the triangle path then skips
    // sampling and shades spans in vector lanes.
    virtual bool GetColorOnlyForm(const PassState& pass, ColorOnlyForm& form) const {
        (void)pass, (void)form;
        return false;
    }
    // Whether Shade reads the world/object positions of FragmentSpan.
    virtual bool NeedsPositions() const { return false; }
};

}  // namespace engine
