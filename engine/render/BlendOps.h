#pragma once
// Per-pixel blend arithmetic shared by the span functions and the stamp
// kernels, so every path blends bit for bit alike.

#include "engine/render/Blend.h"

namespace engine::blendops {

// Factor for one channel; `isAlpha` marks the alpha channel.
template <int Code>
inline int Factor(int sc, int sa, int dc, int da, bool isAlpha) {
    if constexpr (Code == 0) return 0;
    else if constexpr (Code == 1) return 255;
    else if constexpr (Code == 2) return dc;
    else if constexpr (Code == 3) return sc;
    else if constexpr (Code == 4) return 255 - dc;
    else if constexpr (Code == 5) return sa;
    else if constexpr (Code == 6) return 255 - sc;
    else if constexpr (Code == 7) return da;
    else if constexpr (Code == 8) return 255 - da;
    else if constexpr (Code == 9) return isAlpha ? 255 : (sa < 255 - da ? sa : 255 - da);
    else return 255 - sa;
}

template <int S, int D>
inline void BlendOne(Color32& d, const Color32& s) {
    const int sr = s.r, sg = s.g, sb = s.b, sa = s.a;
    const int dr = d.r, dg = d.g, db = d.b, da = d.a;
    const int r = Div255(sr * Factor<S>(sr, sa, dr, da, false) + dr * Factor<D>(sr, sa, dr, da, false));
    const int g = Div255(sg * Factor<S>(sg, sa, dg, da, false) + dg * Factor<D>(sg, sa, dg, da, false));
    const int b = Div255(sb * Factor<S>(sb, sa, db, da, false) + db * Factor<D>(sb, sa, db, da, false));
    const int a = Div255(sa * Factor<S>(sa, sa, da, da, true) + da * Factor<D>(sa, sa, da, da, true));
    d = Color32(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
                static_cast<std::uint8_t>(a));
}

}  // namespace engine::blendops
