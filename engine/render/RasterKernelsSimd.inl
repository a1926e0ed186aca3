// Vector row kernels, written once over a small set of operations that
// RasterKernelsSse2.cpp and RasterKernelsAvx2.cpp each define for their
// register width before including this file inside their own namespace:
//
//   V                 register of 16-bit lanes holding kPx pixels (4 lanes each)
//   F, I              registers of kFPx pixels in float / int32 lanes
//   Zero Set1 Rgba AlphaLanes Add Sub Mul Shr8 AddSat Min
//   MinU16 MulHiU And Or AndNot Gt Select AllZero AllOnes BroadcastAlpha
//   LerpWeights MakeLerp Lerp Load16 Store16 KeepBits
//   LoadPixels LoadPixelsAt StorePixels AlphaAllZero LoadDiscard
//   FSet1 FRgba FIndexStep FFirstIndex FAdd FSub FMul FMin FMax FAlpha
//   FSelectAlpha FLtAlphaBits ToInts PackInts
//
// A group is two V registers: 2 * kPx pixels. A row that does not end on
// a group boundary ends with one more group over its last 2 * kPx pixels,
// which recomputes or leaves alone the pixels already done. Every function
// carries CRAYON_SIMD_FN, the build's target attribute; helpers from
// headers run rows narrower than a group pixel by pixel.

constexpr int kGroup = 2 * kPx;

// Group helpers must inline into their row loop: called, they pass their
// registers through memory.
#define CRAYON_SIMD_INLINE CRAYON_SIMD_FN inline __attribute__((always_inline))

// Texel indices of columns from .. from + count of a line, through the wrap.
CRAYON_SIMD_INLINE void WrapColumns(const TexelLine& line, int from, int count, int* index) {
    const unsigned width = static_cast<unsigned>(line.width);
    for (int k = 0; k < count; ++k) {
        const int t = line.base + from + k;
        index[k] = static_cast<unsigned>(t) < width ? t : WrapIndex(t, line.width, line.wrap);
    }
}

// The texels of the columns a .. a + kGroup of a line: a group at either
// end of a line, which reaches past the texture row. Its texels are read
// one by one straight into registers (gathered into memory first, the
// vector loads would wait for the scalar stores).
struct Gathered {
    const Color32* texels;
    const int* index;  // kGroup + 1 texel indices
};

// Texels k (a) and k + 1 (b) of a group's columns, widened.
CRAYON_SIMD_INLINE void LoadGroup(const Color32* L, V& a0, V& a1, V& b0, V& b1) {
    LoadPixels(L, a0, a1);
    LoadPixels(L + 1, b0, b1);
}
CRAYON_SIMD_INLINE void LoadGroup(const Gathered& g, V& a0, V& a1, V& b0, V& b1) {
    LoadPixelsAt(g.texels, g.index, a0, a1);
    LoadPixelsAt(g.texels, g.index + 1, b0, b1);
}

// Filters 2 * kPx columns across: in place from texels L[0 .. kGroup], or gathered.
template <class Texels>
CRAYON_SIMD_INLINE void FilterGroup(const Texels& L, const LerpWeights& wx, V& lo, V& hi) {
    V a0, a1, b0, b1;
    LoadGroup(L, a0, a1, b0, b1);
    lo = Lerp(a0, b0, wx);
    hi = Lerp(a1, b1, wx);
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

template <class Texels>
CRAYON_SIMD_INLINE void FilterStore(const Texels& texels, const LerpWeights& wx, std::uint16_t* h) {
    V lo, hi;
    FilterGroup(texels, wx, lo, hi);
    Store16(h, lo);
    Store16(h + 4 * kPx, hi);
}

CRAYON_SIMD_FN void FilterLineV(const TexelLine& line, int w, int fx, std::uint16_t* h) {
    if (w < kGroup) {
        for (int i = 0; i < w; ++i) FilterTexel(line, i, fx, h + 4 * i);
        return;
    }
    const LerpWeights wx = MakeLerp(fx);
    const GroupCover cover(line, w);
    int index[kGroup + 1];
    const Gathered gathered{line.texels, index};
    for (int a = 0; a < cover.first; a += kGroup) {
        const int at = a + kGroup <= w ? a : w - kGroup;
        WrapColumns(line, at, kGroup + 1, index);
        FilterStore(gathered, wx, h + 4 * at);
    }
    for (int a = cover.first; a < cover.end; a += kGroup) {
        const int at = a + kGroup <= cover.end ? a : cover.end - kGroup;
        FilterStore(line.texels + (line.base + at), wx, h + 4 * at);
    }
    for (int a = cover.end; a < w; a += kGroup) {
        const int at = a + kGroup <= w ? a : w - kGroup;
        WrapColumns(line, at, kGroup + 1, index);
        FilterStore(gathered, wx, h + 4 * at);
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
    LerpWeights wx, wy;
    V r, mod, alphaLanes, thr;
    CRAYON_SIMD_FN StampConsts(int fx, int fy, const StampParams& p)
        : wx(MakeLerp(fx)), wy(MakeLerp(fy)), r(Set1(128)), mod(Rgba(p.m[0], p.m[1], p.m[2], p.m[3])),
          alphaLanes(AlphaLanes()), thr(Set1(p.minAlpha - 1)) {}  // kept when alpha >= minAlpha, i.e. > minAlpha - 1
};

// The filtered line below (stored) and the row's source pixels before the
// tint, for columns at .. at + kGroup.
template <class Texels>
CRAYON_SIMD_INLINE void SourceGroup(const Texels& texels, int at, const StampConsts& c, const std::uint16_t* above,
                                       std::uint16_t* below, V& s0, V& s1) {
    V b0, b1;
    FilterGroup(texels, c.wx, b0, b1);
    Store16(below + 4 * at, b0);
    Store16(below + 4 * at + 4 * kPx, b1);
    s0 = Lerp(Load16(above + 4 * at), b0, c.wy);
    s1 = Lerp(Load16(above + 4 * at + 4 * kPx), b1, c.wy);
}

// Columns at .. at + kGroup of a stamp row from texels[0 .. kGroup] of
// the line below and the filtered line above.
template <unsigned Flags, class Texels>
CRAYON_SIMD_INLINE bool StampGroup(const Texels& texels, int at, const StampConsts& c, const std::uint16_t* above,
                                      std::uint16_t* below, Color32* src, std::uint8_t* keep) {
    V s0, s1;
    SourceGroup(texels, at, c, above, below, s0, s1);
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
    const StampConsts c(fx, fy, p);
    const GroupCover cover(next, w);
    int index[kGroup + 1];
    const Gathered gathered{next.texels, index};
    for (int a = 0; a < cover.first; a += kGroup) {
        const int at = a + kGroup <= w ? a : w - kGroup;
        WrapColumns(next, at, kGroup + 1, index);
        discarded |= StampGroup<Flags>(gathered, at, c, above, below, src, keep);
    }
    for (int a = cover.first; a < cover.end; a += kGroup) {
        const int at = a + kGroup <= cover.end ? a : cover.end - kGroup;
        discarded |= StampGroup<Flags>(next.texels + (next.base + at), at, c, above, below, src, keep);
    }
    for (int a = cover.end; a < w; a += kGroup) {
        const int at = a + kGroup <= w ? a : w - kGroup;
        WrapColumns(next, at, kGroup + 1, index);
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

// x times the factor, as one multiply for 255 too (fewer operations than
// a shift and a subtraction).
template <int Code>
CRAYON_SIMD_FN inline V MulFactor(V x, V s, V d, V sa, V da, V k255, V alphaLanes) {
    if constexpr (Code == 0) return Zero();
    else return Mul(x, FactorV<Code>(s, d, sa, da, k255, alphaLanes));
}

// Same factors, products, saturation and rounding as blendops::BlendOne;
// sa is the source alpha on every lane of its pixel.
template <int S, int D>
CRAYON_SIMD_FN inline V BlendV(V s, V d, V sa) {
    if constexpr (S == 1 && D == 0) {
        return s;  // Div255(s * 255) is s
    } else {
        const V k255 = Set1(255), alphaLanes = AlphaLanes();
        V sum;
        if constexpr (S == 5 && D == 10) {
            // s * sa + d * (255 - sa) = d * 255 + (s - d) * sa: the true sum
            // lies in 0 .. 65025, so the wrapping 16-bit products give it.
            sum = Add(Mul(d, k255), Mul(Sub(s, d), sa));
        } else {
            const V da = (S == 2 || S == 4 || S == 7 || S == 8 || S == 9 || D == 7 || D == 8 || D == 9)
                             ? BroadcastAlpha(d)
                             : Zero();
            const V ps = MulFactor<S>(s, s, d, sa, da, k255, alphaLanes);
            const V pd = MulFactor<D>(d, s, d, sa, da, k255, alphaLanes);
            // Sums that can pass 65025 saturate there.
            constexpr bool bounded = S == 0 || D == 0 || (S == 10 && D == 5);
            sum = bounded ? Add(ps, pd) : MinU16(AddSat(ps, pd), Set1(65025));
        }
        // Div255: (x + (x >> 8)) >> 8 with x = sum + 128 is (x * 257) >> 16.
        return MulHiU(Add(sum, Set1(128)), Set1(257));
    }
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
    V o0 = BlendV<S, D>(s0, d0, BroadcastAlpha(s0)), o1 = BlendV<S, D>(s1, d1, BroadcastAlpha(s1));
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
    if (i == count) return;
    if (count >= kGroup) {
        // One more group, ending at the last pixel, that blends only the pixels left.
        const int last = count - kGroup;
        std::uint8_t left[kGroup];
        for (int k = 0; k < kGroup; ++k)
            left[k] = static_cast<std::uint8_t>(last + k >= i && (!keep || keep[last + k]));
        BlendGroup<S, D>(dst + last, src + last, left);
        return;
    }
    for (; i < count; ++i)
        if (!keep || keep[i]) blendops::BlendOne<S, D>(dst[i], src[i]);
}

// ---- Stamp rows fused with the blend ---------------------------------

// Columns at .. at + kGroup of a stamp row, blended into dst. Partial:
// only the columns whose lanes are set in fresh[0], fresh[1] change.
template <unsigned Flags, int S, int D, bool Partial, class Texels>
CRAYON_SIMD_INLINE void StampBlendGroup(const Texels& texels, int at, const StampConsts& c,
                                        const std::uint16_t* above, std::uint16_t* below, const V* fresh,
                                        Color32* dst) {
    V s0, s1;
    SourceGroup(texels, at, c, above, below, s0, s1);
    V a0 = BroadcastAlpha(s0), a1 = BroadcastAlpha(s1);
    constexpr bool kMasked = (Flags & kCut) != 0 || Partial;
    V keep0, keep1;
    if constexpr ((Flags & kCut) != 0) {
        // The cut-off looks at the texel alpha before the tint.
        keep0 = Gt(a0, c.thr);
        keep1 = Gt(a1, c.thr);
        if constexpr (Partial) {
            keep0 = And(keep0, fresh[0]);
            keep1 = And(keep1, fresh[1]);
        }
        if (AllZero(Or(keep0, keep1))) return;
    } else if constexpr (Partial) {
        keep0 = fresh[0];
        keep1 = fresh[1];
    }
    if constexpr ((Flags & kModulate) != 0) {
        s0 = Shr8(Add(Mul(s0, c.mod), c.r));
        s1 = Shr8(Add(Mul(s1, c.mod), c.r));
        a0 = BroadcastAlpha(s0);
        a1 = BroadcastAlpha(s1);
    }
    // A clear source changes nothing under these factors.
    if constexpr (kClearIsNoop<S, D>)
        if (AllZero(Or(a0, a1))) return;
    if constexpr ((Flags & kPremultiply) != 0) {
        const V x0 = Add(Mul(s0, a0), c.r), x1 = Add(Mul(s1, a1), c.r);
        s0 = Select(c.alphaLanes, s0, Shr8(Add(x0, Shr8(x0))));
        s1 = Select(c.alphaLanes, s1, Shr8(Add(x1, Shr8(x1))));
    }
    V d0, d1;
    LoadPixels(dst + at, d0, d1);
    V o0 = BlendV<S, D>(s0, d0, a0), o1 = BlendV<S, D>(s1, d1, a1);
    if constexpr (kMasked) {
        if (!AllOnes(And(keep0, keep1))) {
            o0 = Select(keep0, o0, d0);
            o1 = Select(keep1, o1, d1);
        }
    }
    StorePixels(dst + at, o0, o1);
}

// The group at columns a .. a + kGroup, reading its texels in place where
// they lie inside the texture row and through `columns` (the texel index of
// every column, the same on each row) otherwise.
template <unsigned Flags, int S, int D, bool Partial>
CRAYON_SIMD_INLINE void StampBlendGroupAt(const TexelLine& next, const int* columns, int a, int first, int end,
                                          const StampConsts& c, const std::uint16_t* above, std::uint16_t* below,
                                          const V* fresh, Color32* dst) {
    if (a >= first && a + kGroup <= end)
        StampBlendGroup<Flags, S, D, Partial>(next.texels + (next.base + a), a, c, above, below, fresh, dst);
    else
        StampBlendGroup<Flags, S, D, Partial>(Gathered{next.texels, columns + a}, a, c, above, below, fresh, dst);
}

// One row of at least kGroup columns: groups side by side from column 0 (a
// blend must not run twice on a pixel), then, where columns are left, one
// more group ending at the last column that changes only those.
template <unsigned Flags, int S, int D>
CRAYON_SIMD_INLINE void StampBlendRow(const TexelLine& next, const int* columns, int w, const StampConsts& c,
                                      const std::uint16_t* above, std::uint16_t* below, const V* fresh,
                                      Color32* dst) {
    const int first = next.InFirst(), end = next.InEnd(w);
    int a = 0;
    for (; a + kGroup <= w; a += kGroup)
        StampBlendGroupAt<Flags, S, D, false>(next, columns, a, first, end, c, above, below, fresh, dst);
    if (a < w) StampBlendGroupAt<Flags, S, D, true>(next, columns, w - kGroup, first, end, c, above, below, fresh, dst);
}

// A piece narrower than a group, pixel by pixel.
template <unsigned Flags, int S, int D>
CRAYON_SIMD_INLINE void StampBlendNarrowRow(const TexelLine& next, int w, int fx, int fy, const std::uint16_t* above,
                                            std::uint16_t* below, const StampParams& p, Color32* dst) {
    for (int i = 0; i < w; ++i) {
        Color32 t;
        if (StampTexel<Flags>(next, i, fx, fy, above, below, p, t)) blendops::BlendOne<S, D>(dst[i], t);
    }
}

template <unsigned Flags, int S, int D>
CRAYON_SIMD_FN void StampBlendV(const StampSource& s, int w, int h, const StampParams& p, Color32* dst,
                                std::ptrdiff_t stride) {
    // The filtered lines above and below the current row; row j's lower
    // line is row j + 1's upper one, so each line is filtered once.
    alignas(32) std::uint16_t filtered[2][4 * kMaxRow];
    int columns[kMaxRow + 1];
    const StampConsts c(s.fx, s.fy, p);
    for (int j = 0; j < h && j < kPrefetchRows; ++j) PrefetchPixels(dst + j * stride, w);
    const TexelLine first = s.Line(0);
    WrapColumns(first, 0, w + 1, columns);
    FilterLineV(first, w, s.fx, filtered[0]);
    // Lanes of the columns that the last group alone covers.
    alignas(32) std::uint16_t freshLanes[4 * kGroup];
    const int whole = w - w % kGroup;
    for (int k = 0; k < 4 * kGroup; ++k) freshLanes[k] = w - kGroup + k / 4 >= whole ? 0xffff : 0;
    const V fresh[2] = {Load16(freshLanes), Load16(freshLanes + 4 * kPx)};
    for (int j = 0; j < h; ++j) {
        if (j + kPrefetchRows < h) PrefetchPixels(dst + (j + kPrefetchRows) * stride, w);
        const std::uint16_t* above = filtered[j & 1];
        std::uint16_t* below = filtered[(j + 1) & 1];
        if (w >= kGroup)
            StampBlendRow<Flags, S, D>(s.Line(j + 1), columns, w, c, above, below, fresh, dst + j * stride);
        else
            StampBlendNarrowRow<Flags, S, D>(s.Line(j + 1), w, s.fx, s.fy, above, below, p, dst + j * stride);
    }
}

template <int Pair, std::size_t... F>
constexpr std::array<StampBlendFn, kStampVariants> FusedStamps(std::index_sequence<F...>) {
    return {&StampBlendV<static_cast<unsigned>(F), kFusedPairs[Pair][0], kFusedPairs[Pair][1]>...};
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

// Pixels at .. at + kGroup of a colour span; returns whether any was discarded.
template <bool Premultiply>
CRAYON_SIMD_INLINE bool ColorGroup(const ColorSpanSetup& s, int at, Color32* src, std::uint8_t* keep) {
    const F base = FRgba(s.base), delta = FRgba(s.delta), tint = FRgba(s.tint);
    const F factor = FSet1(s.factor), one = FSet1(1.0f), zero = FSet1(0.0f), k255 = FSet1(255.0f),
            half = FSet1(0.5f), cutoff = FSet1(s.cutoff);
    // Colour times alpha scale on the alpha lane only; x * 1 is exact.
    const F alphaScale = FSelectAlpha(one, FSet1(s.alpha));
    const F step = FIndexStep();
    // Pixel indices are whole numbers, exact in floats.
    F fi = FAdd(FFirstIndex(), FSet1(static_cast<float>(at)));
    // A group is four float registers of kFPx pixels each.
    static_assert(4 * kFPx == kGroup);
    bool discarded = false;
    I q[4];
    for (int r = 0; r < 4; ++r) {
        int bits;
        q[r] = ColorV<Premultiply>(FAdd(base, FMul(delta, fi)), tint, factor, alphaScale, one, zero, k255, half,
                                   cutoff, bits);
        fi = FAdd(fi, step);
        for (int k = 0; k < kFPx; ++k) {
            const bool kept = ((bits >> k) & 1) == 0;
            keep[at + r * kFPx + k] = static_cast<std::uint8_t>(kept);
            discarded |= !kept;
        }
    }
    StorePixels(src + at, PackInts(q[0], q[1]), PackInts(q[2], q[3]));
    return discarded;
}

// Writing source pixels and keep bytes is the same again on a pixel done
// twice, so a span that does not end on a group boundary ends with the
// group over its last pixels.
template <bool Premultiply>
CRAYON_SIMD_FN bool ColorSpanV(const ColorSpanSetup& s, int n, Color32* src, std::uint8_t* keep) {
    bool discarded = false;
    if (n < kGroup) {
        for (int i = 0; i < n; ++i) {
            const bool kept = ColorPixel<Premultiply>(s, i, src[i]);
            keep[i] = static_cast<std::uint8_t>(kept);
            discarded |= !kept;
        }
        return discarded;
    }
    int i = 0;
    for (; i + kGroup <= n; i += kGroup) discarded |= ColorGroup<Premultiply>(s, i, src, keep);
    if (i < n) discarded |= ColorGroup<Premultiply>(s, n - kGroup, src, keep);
    return discarded;
}

template <std::size_t... I>
constexpr KernelSet MakeSet(std::index_sequence<I...>) {
    return {&FilterLineV,
            {&StampRowV<0>, &StampRowV<1>, &StampRowV<2>, &StampRowV<3>, &StampRowV<4>, &StampRowV<5>,
             &StampRowV<6>, &StampRowV<7>},
            {&ColorSpanV<false>, &ColorSpanV<true>},
            {&BlendSpanV<static_cast<int>(I / kBlendFactorCount), static_cast<int>(I % kBlendFactorCount)>...},
            {}};
}

template <std::size_t... P>
constexpr KernelSet WithFusedStamps(KernelSet set, std::index_sequence<P...>) {
    const std::array<StampBlendFn, kStampVariants> stamps[] = {
        FusedStamps<static_cast<int>(P)>(std::make_index_sequence<kStampVariants>{})...};
    for (int pair = 0; pair < kFusedPairCount; ++pair)
        for (int f = 0; f < kStampVariants; ++f) set.fusedStamps[pair][f] = stamps[pair][f];
    return set;
}

constexpr KernelSet kSet = WithFusedStamps(MakeSet(std::make_index_sequence<kBlendFactorCount * kBlendFactorCount>{}),
                                         std::make_index_sequence<kFusedPairCount>{});

#undef CRAYON_SIMD_INLINE
