#include "engine/render/Blend.h"
#include "engine/render/BlendOps.h"

#include <array>
#include <utility>

namespace engine {
namespace {

using blendops::BlendOne;

template <int S, int D>
void BlendSpan(Color32* dst, const Color32* src, const std::uint8_t* keep, int count) {
    if (keep) {
        for (int i = 0; i < count; ++i)
            if (keep[i]) BlendOne<S, D>(dst[i], src[i]);
    } else {
        for (int i = 0; i < count; ++i) BlendOne<S, D>(dst[i], src[i]);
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

template <std::size_t... I>
constexpr std::array<BlendSpanFn, kBlendFactorCount * kBlendFactorCount> MakeTable(std::index_sequence<I...>) {
    return {&BlendSpan<static_cast<int>(I / kBlendFactorCount), static_cast<int>(I % kBlendFactorCount)>...};
}

constexpr auto kTable = MakeTable(std::make_index_sequence<kBlendFactorCount * kBlendFactorCount>{});

}  // namespace

BlendSpanFn GetBlendSpan(int srcCode, int dstCode) {
    if (!IsValidBlendCode(srcCode)) srcCode = 1;
    if (!IsValidBlendCode(dstCode)) dstCode = 0;
    return kTable[static_cast<std::size_t>(srcCode * kBlendFactorCount + dstCode)];
}

}  // namespace engine
