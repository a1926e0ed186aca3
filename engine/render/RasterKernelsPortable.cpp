// Portable row kernels: one pixel at a time, the reference the vector
// builds are held to and what runs where they cannot.

#include <array>
#include <utility>

#include "engine/render/RasterKernels.h"

namespace engine::raster {
namespace {

// Writes four 16-bit values per texel, so h must have room for 4 * w entries.
void FilterLine(const TexelLine& line, int w, int fx, std::uint16_t* h) {
    for (int i = 0; i < w; ++i) FilterTexel(line, i, fx, h + 4 * i);
}

// Returns true when at least one pixel was cut. Without kCut the keep array is left unwritten and
// the result is false, so the caller must not read keep then.
template <unsigned Flags>
bool StampRow(const TexelLine& next, int w, int fx, int fy, const std::uint16_t* above, std::uint16_t* below,
              const StampParams& p, Color32* src, std::uint8_t* keep) {
    bool discarded = false;
    for (int i = 0; i < w; ++i) {
        const bool k = StampTexel<Flags>(next, i, fx, fy, above, below, p, src[i]);
        if constexpr ((Flags & kCut) != 0) {
            keep[i] = static_cast<std::uint8_t>(k);
            discarded |= !k;
        }
    }
    return discarded;
}

// Unlike StampRow, fills keep for all n pixels; a false result lets ShadeColorSpan pass a null
// mask to the blend when no depth test applies.
template <bool Premultiply>
bool ColorSpan(const ColorSpanSetup& s, int n, Color32* src, std::uint8_t* keep) {
    bool discarded = false;
    for (int i = 0; i < n; ++i) {
        const bool k = ColorPixel<Premultiply>(s, i, src[i]);
        keep[i] = static_cast<std::uint8_t>(k);
        discarded |= !k;
    }
    return discarded;
}

// A null keep means every pixel is blended; it is tested once, outside the loops.
template <int S, int D>
void BlendSpan(Color32* dst, const Color32* src, const std::uint8_t* keep, int count) {
    if (keep) {
        for (int i = 0; i < count; ++i)
            if (keep[i]) blendops::BlendOne<S, D>(dst[i], src[i]);
    } else {
        for (int i = 0; i < count; ++i) blendops::BlendOne<S, D>(dst[i], src[i]);
    }
}

// One/Zero is a plain copy.
template <>
void BlendSpan<1, 0>(Color32* dst, const Color32* src, const std::uint8_t* keep, int count) {
    if (keep) {
        for (int i = 0; i < count; ++i)
            if (keep[i]) dst[i] = src[i];
    } else {
        for (int i = 0; i < count; ++i) dst[i] = src[i];
    }
}

// Position selects the kernel: StampRow by its flag bits, ColorSpan by premultiply as 0 or 1,
// BlendSpan by S * kBlendFactorCount + D. Index kBlendFactorCount thus gives S = 1, D = 0, the
// copy specialisation, which has to be declared before this expansion names it.
template <std::size_t... I>
constexpr KernelSet MakeSet(std::index_sequence<I...>) {
    return {&FilterLine,
            {&StampRow<0>, &StampRow<1>, &StampRow<2>, &StampRow<3>, &StampRow<4>, &StampRow<5>, &StampRow<6>,
             &StampRow<7>},
            {&ColorSpan<false>, &ColorSpan<true>},
            {&BlendSpan<static_cast<int>(I / kBlendFactorCount), static_cast<int>(I % kBlendFactorCount)>...},
            {}};
}

// Built at compile time with static storage, so references to it stay valid for the whole run.
constexpr KernelSet kPortable = MakeSet(std::make_index_sequence<kBlendFactorCount * kBlendFactorCount>{});

}  // namespace

const KernelSet& PortableKernels() { return kPortable; }

}  // namespace engine::raster
