// Vector row kernels, written once over a small set of operations that
// RasterKernelsSse2.cpp and RasterKernelsAvx2.cpp each define for their
// register width before including this file inside their own namespace:
//
//   V                 register of 16-bit lanes holding kPx pixels (4 lanes each)
//   F, I              registers of kFPx pixels in float / int32 lanes
//   Zero Set1 Rgba AlphaLanes Add Sub Mul Shr8 AddSat SubSat Min And Or
//   AndNot Gt Eq BroadcastAlpha AllZero Load16 Store16 KeepBits
//   LoadPixels StorePixels AlphaAllZero LoadDiscard
//   FSet1 FRgba FIndexStep FFirstIndex FAdd FSub FMul FMin FMax FAlpha
//   FSelectAlpha FLtAlphaBits ToInts PackInts
//
// A group is two V registers: 2 * kPx pixels. Every function carries
// CRAYON_SIMD_FN, the build's target attribute; helpers from headers run
// the scalar edges and tails.

constexpr int kGroup = 2 * kPx;

// Filters 2 * kPx columns across from texels L[0 .. kGroup].
CRAYON_SIMD_FN inline void FilterGroup(const Color32* L, V wx0, V wx1, V& lo, V& hi) {
    V a0, a1, b0, b1;
    LoadPixels(L, a0, a1);
    LoadPixels(L + 1, b0, b1);
    const V r = Set1(128);
    lo = Shr8(Add(Add(Mul(a0, wx0), Mul(b0, wx1)), r));
    hi = Shr8(Add(Add(Mul(a1, wx0), Mul(b1, wx1)), r));
}

// Texels for columns a .. a + kGroup of a line, through the wrap: the
// groups at either end of a line, which reach past the texture row.
inline void GatherGroup(const TexelLine& line, int a, Color32* texels) {
    for (int k = 0; k <= kGroup; ++k) texels[k] = line.At(a + k);
}

// Group starts that cover [0, w) for w >= kGroup: the groups reading
// the row in place start at the first such column and step on, the last
// moved back to end where that range ends; a group at either end reads
// gathered texels. Overlapping groups compute the same values again.
struct GroupCover {
    int first, end;  // columns whose texels k and k + 1 lie in the row
    explicit GroupCover(const TexelLine& line, int w) : first(line.InFirst()), end(line.InEnd(w)) {
        if (first > w) first = w;
        if (end - first < kGroup) first = end;  // too few: gathered groups only
    }
};

CRAYON_SIMD_FN inline void FilterStore(const Color32* texels, V wx0, V wx1, std::uint16_t* h) {
    V lo, hi;
    FilterGroup(texels, wx0, wx1, lo, hi);
    Store16(h, lo);
    Store16(h + 4 * kPx, hi);
}

CRAYON_SIMD_FN void FilterLineV(const TexelLine& line, int w, int fx, std::uint16_t* h) {
    if (w < kGroup) {
        for (int i = 0; i < w; ++i) FilterTexel(line, i, fx, h + 4 * i);
        return;
    }
    const V wx1 = Set1(fx), wx0 = Set1(256 - fx);
    const GroupCover cover(line, w);
    Color32 gathered[kGroup + 1];
    for (int a = 0; a < cover.first; a += kGroup) {
        const int at = a + kGroup <= w ? a : w - kGroup;
        GatherGroup(line, at, gathered);
        FilterStore(gathered, wx0, wx1, h + 4 * at);
    }
    for (int a = cover.first; a < cover.end; a += kGroup) {
        const int at = a + kGroup <= cover.end ? a : cover.end - kGroup;
        FilterStore(line.texels + (line.base + at), wx0, wx1, h + 4 * at);
    }
    for (int a = cover.end; a < w; a += kGroup) {
        const int at = a + kGroup <= w ? a : w - kGroup;
        GatherGroup(line, at, gathered);
        FilterStore(gathered, wx0, wx1, h + 4 * at);
    }
}

template <unsigned Flags>
CRAYON_SIMD_FN inline V TintV(V t, V mod, V alphaLanes) {
    const V r = Set1(128);
    if constexpr ((Flags & kModulate) != 0) t = Shr8(Add(Mul(t, mod), r));
    if constexpr ((Flags & kPremultiply) != 0) {
        const V x = Add(Mul(t, BroadcastAlpha(t)), r);
        const V pm = Shr8(Add(x, Shr8(x)));
        t = Or(And(alphaLanes, t), AndNot(alphaLanes, pm));
    }
    return t;
}

struct StampConsts {
    V wx0, wx1, wy0, wy1, r, mod, alphaLanes, thr;
};

// Columns at .. at + kGroup of a stamp row from texels[0 .. kGroup] of
// the line below and the filtered line above.
template <unsigned Flags>
CRAYON_SIMD_FN inline bool StampGroup(const Color32* texels, int at, const StampConsts& c, const std::uint16_t* above,
                                      std::uint16_t* below, Color32* src, std::uint8_t* keep) {
    V b0, b1;
    FilterGroup(texels, c.wx0, c.wx1, b0, b1);
    Store16(below + 4 * at, b0);
    Store16(below + 4 * at + 4 * kPx, b1);
    const V t0 = Load16(above + 4 * at), t1 = Load16(above + 4 * at + 4 * kPx);
    const V s0 = Shr8(Add(Add(Mul(t0, c.wy0), Mul(b0, c.wy1)), c.r));
    const V s1 = Shr8(Add(Add(Mul(t1, c.wy0), Mul(b1, c.wy1)), c.r));
    bool discarded = false;
    if constexpr ((Flags & kCut) != 0) {
        const int k0 = KeepBits(Gt(BroadcastAlpha(s0), c.thr)), k1 = KeepBits(Gt(BroadcastAlpha(s1), c.thr));
        for (int k = 0; k < kPx; ++k) {
            keep[at + k] = static_cast<std::uint8_t>((k0 >> (8 * k)) & 1);
            keep[at + kPx + k] = static_cast<std::uint8_t>((k1 >> (8 * k)) & 1);
        }
        discarded = (k0 & k1) != kAllKeepBits;
    }
    StorePixels(src + at, TintV<Flags>(s0, c.mod, c.alphaLanes), TintV<Flags>(s1, c.mod, c.alphaLanes));
    return discarded;
}

template <unsigned Flags>
CRAYON_SIMD_FN bool StampRowV(const TexelLine& next, int w, int fx, int fy, const std::uint16_t* above,
                              std::uint16_t* below, const StampParams& p, Color32* src, std::uint8_t* keep) {
    bool discarded = false;
    if (w < kGroup) {
        for (int i = 0; i < w; ++i) {
            const bool k = StampTexel<Flags>(next, i, fx, fy, above, below, p, src[i]);
            if constexpr ((Flags & kCut) != 0) {
                keep[i] = static_cast<std::uint8_t>(k);
                discarded |= !k;
            }
        }
        return discarded;
    }
    StampConsts c;
    c.wx1 = Set1(fx), c.wx0 = Set1(256 - fx);
    c.wy1 = Set1(fy), c.wy0 = Set1(256 - fy);
    c.r = Set1(128);
    c.mod = Rgba(p.m[0], p.m[1], p.m[2], p.m[3]);
    c.alphaLanes = AlphaLanes();
    c.thr = Set1(p.minAlpha - 1);  // kept when alpha >= minAlpha, i.e. alpha > minAlpha - 1
    const GroupCover cover(next, w);
    Color32 gathered[kGroup + 1];
    for (int a = 0; a < cover.first; a += kGroup) {
        const int at = a + kGroup <= w ? a : w - kGroup;
        GatherGroup(next, at, gathered);
        discarded |= StampGroup<Flags>(gathered, at, c, above, below, src, keep);
    }
    for (int a = cover.first; a < cover.end; a += kGroup) {
        const int at = a + kGroup <= cover.end ? a : cover.end - kGroup;
        discarded |= StampGroup<Flags>(next.texels + (next.base + at), at, c, above, below, src, keep);
    }
    for (int a = cover.end; a < w; a += kGroup) {
        const int at = a + kGroup <= w ? a : w - kGroup;
        GatherGroup(next, at, gathered);
        discarded |= StampGroup<Flags>(gathered, at, c, above, below, src, keep);
    }
    return discarded;
}

template <int Code>
CRAYON_SIMD_FN inline V FactorV(V s, V d, V sa, V da, V k255, V alphaLanes) {
    if constexpr (Code == 0) return Zero();
    else if constexpr (Code == 1) return k255;
    else if constexpr (Code == 2) return d;
    else if constexpr (Code == 3) return s;
    else if constexpr (Code == 4) return Sub(k255, d);
    else if constexpr (Code == 5) return sa;
    else if constexpr (Code == 6) return Sub(k255, s);
    else if constexpr (Code == 7) return da;
    else if constexpr (Code == 8) return Sub(k255, da);
    else if constexpr (Code == 9) return Or(And(alphaLanes, k255), AndNot(alphaLanes, Min(sa, Sub(k255, da))));
    else return Sub(k255, sa);
}

// Same factors, products, saturation and rounding as blendops::BlendOne.
template <int S, int D>
CRAYON_SIMD_FN inline V BlendV(V s, V d) {
    const V k255 = Set1(255), alphaLanes = AlphaLanes();
    const V sa = BroadcastAlpha(s), da = BroadcastAlpha(d);
    V sum = AddSat(Mul(s, FactorV<S>(s, d, sa, da, k255, alphaLanes)), Mul(d, FactorV<D>(s, d, sa, da, k255, alphaLanes)));
    sum = Sub(sum, SubSat(sum, Set1(65025)));
    const V x = Add(sum, Set1(128));
    return Shr8(Add(x, Shr8(x)));
}

// kGroup pixels; keep may be null (all kept).
template <int S, int D>
CRAYON_SIMD_FN inline void BlendGroup(Color32* dst, const Color32* src, const std::uint8_t* keep) {
    V z0 = Zero(), z1 = Zero();  // discarded pixels
    bool mixed = false;
    if (keep) {
        const int state = LoadDiscard(keep, z0, z1);
        if (state == kNoneKept) return;
        mixed = state == kSomeKept;
    }
    // A clear source changes nothing under these factors.
    if constexpr (kClearIsNoop<S, D>)
        if (AlphaAllZero(src)) return;
    V s0, s1, d0, d1;
    LoadPixels(src, s0, s1);
    LoadPixels(dst, d0, d1);
    V o0 = BlendV<S, D>(s0, d0), o1 = BlendV<S, D>(s1, d1);
    if (mixed) {
        o0 = Or(And(z0, d0), AndNot(z0, o0));
        o1 = Or(And(z1, d1), AndNot(z1, o1));
    }
    StorePixels(dst, o0, o1);
}

template <int S, int D>
CRAYON_SIMD_FN void BlendSpanV(Color32* dst, const Color32* src, const std::uint8_t* keep, int count) {
    int i = 0;
    for (; i + kGroup <= count; i += kGroup) BlendGroup<S, D>(dst + i, src + i, keep ? keep + i : nullptr);
    for (; i < count; ++i)
        if (!keep || keep[i]) blendops::BlendOne<S, D>(dst[i], src[i]);
}

template <bool Premultiply>
CRAYON_SIMD_FN inline I ColorV(F c, F tint, F factor, F alphaScale, F one, F zero, F k255, F half, F cutoff,
                               int& discardBits) {
    F m = FAdd(one, FMul(FSub(FMul(c, tint), one), factor));
    m = FMul(m, alphaScale);
    if constexpr (Premultiply) m = FMul(m, FSelectAlpha(FAlpha(m), one));
    discardBits = FLtAlphaBits(m, cutoff);
    m = FMin(FMax(m, zero), one);
    return ToInts(FAdd(FMul(m, k255), half));
}

template <bool Premultiply>
CRAYON_SIMD_FN bool ColorSpanV(const ColorSpanSetup& s, int n, Color32* src, std::uint8_t* keep) {
    const F base = FRgba(s.base), delta = FRgba(s.delta), tint = FRgba(s.tint);
    const F factor = FSet1(s.factor), one = FSet1(1.0f), zero = FSet1(0.0f), k255 = FSet1(255.0f),
            half = FSet1(0.5f), cutoff = FSet1(s.cutoff);
    // Colour times alpha scale on the alpha lane only; x * 1 is exact.
    const F alphaScale = FSelectAlpha(one, FSet1(s.alpha));
    const F step = FIndexStep();
    bool discarded = false;
    int i = 0;
    F fi = FFirstIndex();
    // A group is four float registers of kFPx pixels each.
    static_assert(4 * kFPx == kGroup);
    for (; i + kGroup <= n; i += kGroup) {
        I q[4];
        for (int r = 0; r < 4; ++r) {
            int bits;
            q[r] = ColorV<Premultiply>(FAdd(base, FMul(delta, fi)), tint, factor, alphaScale, one, zero, k255, half,
                                       cutoff, bits);
            fi = FAdd(fi, step);
            for (int k = 0; k < kFPx; ++k) {
                const bool kept = ((bits >> k) & 1) == 0;
                keep[i + r * kFPx + k] = static_cast<std::uint8_t>(kept);
                discarded |= !kept;
            }
        }
        StorePixels(src + i, PackInts(q[0], q[1]), PackInts(q[2], q[3]));
    }
    for (; i < n; ++i) {
        const bool kept = ColorPixel<Premultiply>(s, i, src[i]);
        keep[i] = static_cast<std::uint8_t>(kept);
        discarded |= !kept;
    }
    return discarded;
}

template <std::size_t... I>
constexpr KernelSet MakeSet(std::index_sequence<I...>) {
    return {&FilterLineV,
            {&StampRowV<0>, &StampRowV<1>, &StampRowV<2>, &StampRowV<3>, &StampRowV<4>, &StampRowV<5>,
             &StampRowV<6>, &StampRowV<7>},
            {&ColorSpanV<false>, &ColorSpanV<true>},
            {&BlendSpanV<static_cast<int>(I / kBlendFactorCount), static_cast<int>(I % kBlendFactorCount)>...}};
}

constexpr KernelSet kSet = MakeSet(std::make_index_sequence<kBlendFactorCount * kBlendFactorCount>{});
