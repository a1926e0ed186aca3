// Span path for axis-aligned textured rectangles: the brush stamps of the
// painters. Texel indices and filter weights are set up once per column and
// per row (the wrap mode is folded in there), the tint is 8.8 fixed point,
// and the blend is chosen once per draw. A stamp drawn at the texture's own
// size (one texel per pixel, any fractional offset) has the same filter
// weights on every pixel; it runs through a SIMD kernel over contiguous
// texel lines, or a portable kernel doing the same arithmetic per pixel.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/log/ProcessState.h"
#include "engine/render/Blend.h"
#include "engine/render/BlendOps.h"
#include "engine/render/Rasterizer.h"

namespace engine {
namespace {

constexpr int kSub = 256;
constexpr int kPrefetchRows = 4;

struct StampParams {
    int m[4];         // tint per channel, 8.8 fixed point
    bool modulate;    // false when the tint is white
    bool premultiply; // colour times alpha after tinting
    int minAlpha;     // keep a fragment when its texel alpha is at least this (0 keeps all, 256 none)
};

inline std::uint8_t Modulate(int c, int m) {
    const int v = (c * m + 128) >> 8;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

inline Color32 Premultiply(Color32 c) {
    return {static_cast<std::uint8_t>(Div255(c.r * c.a)), static_cast<std::uint8_t>(Div255(c.g * c.a)),
            static_cast<std::uint8_t>(Div255(c.b * c.a)), c.a};
}

template <int S, int D>
inline void StampPixel(Color32& dst, Color32 t, const StampParams& p) {
    if (t.a < p.minAlpha) return;
    Color32 s = p.modulate ? Color32(Modulate(t.r, p.m[0]), Modulate(t.g, p.m[1]), Modulate(t.b, p.m[2]),
                                     Modulate(t.a, p.m[3]))
                           : t;
    if (p.premultiply) s = Premultiply(s);
    blendops::BlendOne<S, D>(dst, s);
}

// A unit-scale stamp filters each texel line across once (weight fx) into
// 16-bit channels; a row then only blends two filtered lines down (weight
// fy). Same arithmetic, same rounding as Bilerp.
void FilterLineScalar(const Color32* L, int w, int fx, std::uint16_t* out) {
    for (int i = 0; i < w; ++i) {
        out[4 * i + 0] = static_cast<std::uint16_t>(LerpChannel(L[i].r, L[i + 1].r, fx));
        out[4 * i + 1] = static_cast<std::uint16_t>(LerpChannel(L[i].g, L[i + 1].g, fx));
        out[4 * i + 2] = static_cast<std::uint16_t>(LerpChannel(L[i].b, L[i + 1].b, fx));
        out[4 * i + 3] = static_cast<std::uint16_t>(LerpChannel(L[i].a, L[i + 1].a, fx));
    }
}

inline Color32 FilteredTexel(const std::uint16_t* H0, const std::uint16_t* H1, int i, int fy) {
    return {static_cast<std::uint8_t>(LerpChannel(H0[4 * i + 0], H1[4 * i + 0], fy)),
            static_cast<std::uint8_t>(LerpChannel(H0[4 * i + 1], H1[4 * i + 1], fy)),
            static_cast<std::uint8_t>(LerpChannel(H0[4 * i + 2], H1[4 * i + 2], fy)),
            static_cast<std::uint8_t>(LerpChannel(H0[4 * i + 3], H1[4 * i + 3], fy))};
}

// One row of a unit-scale stamp from two filtered lines.
using StampRowFn = void (*)(Color32* dst, const std::uint16_t* H0, const std::uint16_t* H1, int w, int fy,
                            const StampParams& p);

template <int S, int D>
void StampRowScalar(Color32* dst, const std::uint16_t* H0, const std::uint16_t* H1, int w, int fy, const StampParams& p) {
    for (int i = 0; i < w; ++i) StampPixel<S, D>(dst[i], FilteredTexel(H0, H1, i, fy), p);
}

#if defined(__SSE2__)

void FilterLineSSE2(const Color32* L, int w, int fx, std::uint16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wx1 = _mm_set1_epi16(static_cast<short>(fx)), wx0 = _mm_set1_epi16(static_cast<short>(256 - fx));
    const __m128i r128 = _mm_set1_epi16(128);
    int i = 0;
    for (; i + 4 <= w; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(L + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(L + i + 1));
        const __m128i lo = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wx0),
                                        _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wx1)), r128), 8);
        const __m128i hi = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wx0),
                                        _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wx1)), r128), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 8), hi);
    }
    FilterLineScalar(L + i, w - i, fx, out + 4 * i);
}

template <int Code>
inline __m128i FactorV(__m128i s, __m128i d, __m128i sa, __m128i da, __m128i k255, __m128i alphaLanes) {
    if constexpr (Code == 0) return _mm_setzero_si128();
    else if constexpr (Code == 1) return k255;
    else if constexpr (Code == 2) return d;
    else if constexpr (Code == 3) return s;
    else if constexpr (Code == 4) return _mm_sub_epi16(k255, d);
    else if constexpr (Code == 5) return sa;
    else if constexpr (Code == 6) return _mm_sub_epi16(k255, s);
    else if constexpr (Code == 7) return da;
    else if constexpr (Code == 8) return _mm_sub_epi16(k255, da);
    else if constexpr (Code == 9) {
        const __m128i m = _mm_min_epi16(sa, _mm_sub_epi16(k255, da));
        return _mm_or_si128(_mm_and_si128(alphaLanes, k255), _mm_andnot_si128(alphaLanes, m));
    } else return _mm_sub_epi16(k255, sa);
}

inline __m128i BroadcastAlpha(__m128i v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xff), 0xff); }

// Two pixels in 16-bit lanes: filtered down, tinted, cut and blended onto dv.
template <int S, int D>
inline __m128i StampPair(__m128i top, __m128i bot, __m128i dv, __m128i wy0, __m128i wy1, __m128i mod, bool modulate,
                         bool premultiply, bool cut, __m128i thr) {
    const __m128i r128 = _mm_set1_epi16(128);
    const __m128i k255 = _mm_set1_epi16(255);
    const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    const __m128i t = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(top, wy0), _mm_mullo_epi16(bot, wy1)), r128), 8);
    const __m128i prod = _mm_mullo_epi16(t, mod);
    __m128i s = modulate ? _mm_srli_epi16(_mm_add_epi16(prod, r128), 8) : t;
    if (premultiply) {
        const __m128i px = _mm_add_epi16(_mm_mullo_epi16(s, BroadcastAlpha(s)), r128);
        const __m128i pm = _mm_srli_epi16(_mm_add_epi16(px, _mm_srli_epi16(px, 8)), 8);
        s = _mm_or_si128(_mm_and_si128(alphaLanes, s), _mm_andnot_si128(alphaLanes, pm));
    }
    const __m128i sa = BroadcastAlpha(s), da = BroadcastAlpha(dv);
    const __m128i fs = FactorV<S>(s, dv, sa, da, k255, alphaLanes);
    const __m128i fd = FactorV<D>(s, dv, sa, da, k255, alphaLanes);
    __m128i sum = _mm_adds_epu16(_mm_mullo_epi16(s, fs), _mm_mullo_epi16(dv, fd));
    sum = _mm_sub_epi16(sum, _mm_subs_epu16(sum, _mm_set1_epi16(static_cast<short>(65025))));
    const __m128i x = _mm_add_epi16(sum, r128);
    __m128i out = _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
    if (cut) {
        const __m128i keep = _mm_cmpgt_epi16(BroadcastAlpha(t), thr);
        out = _mm_or_si128(_mm_and_si128(keep, out), _mm_andnot_si128(keep, dv));
    }
    return out;
}

// Whether a source of alpha 0 leaves the destination as it is.
template <int S, int D>
inline constexpr bool kClearIsNoop = (S == 0 || S == 5) && (D == 1 || D == 10);

template <int S, int D>
void StampRowSSE2(Color32* dst, const std::uint16_t* H0, const std::uint16_t* H1, int w, int fy, const StampParams& p) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wy1 = _mm_set1_epi16(static_cast<short>(fy)), wy0 = _mm_set1_epi16(static_cast<short>(256 - fy));
    const __m128i mod = _mm_setr_epi16(static_cast<short>(p.m[0]), static_cast<short>(p.m[1]), static_cast<short>(p.m[2]),
                                       static_cast<short>(p.m[3]), static_cast<short>(p.m[0]), static_cast<short>(p.m[1]),
                                       static_cast<short>(p.m[2]), static_cast<short>(p.m[3]));
    // Keep when alpha >= minAlpha, i.e. alpha > minAlpha - 1.
    const bool cut = p.minAlpha > 0;
    const __m128i thr = _mm_set1_epi16(static_cast<short>(p.minAlpha - 1));
    const __m128i alphaWords = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    int i = 0;
    for (; i + 4 <= w; i += 4) {
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(H0 + 4 * i));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(H0 + 4 * i + 8));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(H1 + 4 * i));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(H1 + 4 * i + 8));
        if constexpr (kClearIsNoop<S, D>) {
            // Both lines at alpha 0 filter to alpha 0: nothing to draw.
            const __m128i any = _mm_and_si128(_mm_or_si128(_mm_or_si128(t0, t1), _mm_or_si128(b0, b1)), alphaWords);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, zero)) == 0xffff) continue;
        }
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i lo = StampPair<S, D>(t0, b0, _mm_unpacklo_epi8(dv, zero), wy0, wy1, mod, p.modulate, p.premultiply, cut, thr);
        const __m128i hi = StampPair<S, D>(t1, b1, _mm_unpackhi_epi8(dv, zero), wy0, wy1, mod, p.modulate, p.premultiply, cut, thr);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
    for (; i < w; ++i) StampPixel<S, D>(dst[i], FilteredTexel(H0, H1, i, fy), p);
}

#endif

using FilterLineFn = void (*)(const Color32* L, int w, int fx, std::uint16_t* out);
using RowTable = std::array<StampRowFn, kBlendFactorCount * kBlendFactorCount>;
constexpr auto kPairs = std::make_index_sequence<kBlendFactorCount * kBlendFactorCount>{};

// Row kernels for every blend pair, and the line filter that feeds them.
struct KernelSet {
    RowTable rows;
    FilterLineFn filter;
};

template <std::size_t... I>
constexpr RowTable MakePortableRows(std::index_sequence<I...>) {
    return {&StampRowScalar<static_cast<int>(I / kBlendFactorCount), static_cast<int>(I % kBlendFactorCount)>...};
}
constexpr KernelSet kPortable{MakePortableRows(kPairs), &FilterLineScalar};

#if defined(__SSE2__)
template <std::size_t... I>
constexpr RowTable MakeSimdRows(std::index_sequence<I...>) {
    return {&StampRowSSE2<static_cast<int>(I / kBlendFactorCount), static_cast<int>(I % kBlendFactorCount)>...};
}
constexpr KernelSet kSimd{MakeSimdRows(kPairs), &FilterLineSSE2};
constexpr bool kHaveSimd = true;
#else
constexpr const KernelSet& kSimd = kPortable;
constexpr bool kHaveSimd = false;
#endif

std::atomic<Rasterizer::StampKernel> g_kernel{Rasterizer::StampKernel::Simd};

const KernelSet& ActiveKernels() {
    return g_kernel.load(std::memory_order_relaxed) == Rasterizer::StampKernel::Portable ? kPortable : kSimd;
}

StampRowFn GetStampRow(const KernelSet& kernels, int src, int dst) {
    if (!IsValidBlendCode(src)) src = 1;
    if (!IsValidBlendCode(dst)) dst = 0;
    return kernels.rows[static_cast<std::size_t>(src * kBlendFactorCount + dst)];
}

struct StampScratch {
    std::vector<BilinearAxis> cols, rows;
    std::vector<Color32> colors, line;
    std::vector<std::uint16_t> filtered0, filtered1;
    std::vector<std::uint8_t> keep;
};

StampScratch& Scratch() {
    thread_local StampScratch s;
    return s;
}

void SetupAxis(std::vector<BilinearAxis>& out, int first, int count, double edge, double c0, double dc, int size,
               TextureWrapMode wrap, bool point) {
    out.resize(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        const float coord = static_cast<float>(c0 + ((first + k) + 0.5 - edge) * dc);
        if (point) {
            const int i = PointSetup(coord, size, wrap);
            out[static_cast<std::size_t>(k)] = {i, i, 0};
        } else {
            out[static_cast<std::size_t>(k)] = BilinearSetup(coord, size, wrap);
        }
    }
}

// Unwrapped first texel and weight of an axis sampled one texel per pixel.
void UnitAxis(double coord, int size, bool point, int& base, int& frac) {
    if (point) {
        base = static_cast<int>(std::floor(coord * size));
        frac = 0;
        return;
    }
    const double t = coord * size - 0.5;
    const double fl = std::floor(t);
    base = static_cast<int>(fl);
    frac = static_cast<int>((t - fl) * 256.0 + 0.5);
    if (frac >= 256) {
        frac = 0;
        ++base;
    }
}

// Texels base .. base + count of one texture row, wrapped; points into the
// row itself when no wrapping is needed.
const Color32* TexelLine(const SamplerView& tex, int row, int base, int count, TextureWrapMode wrap,
                         std::vector<Color32>& buffer) {
    const Color32* src = tex.pixels + static_cast<std::ptrdiff_t>(row) * tex.width;
    if (base >= 0 && base + count < tex.width) return src + base;
    buffer.resize(static_cast<std::size_t>(count) + 1);
    Color32* out = buffer.data();
    // Only the ends outside the row need the wrap; the middle is a copy.
    const int inFirst = std::max(0, -base), inLast = std::min(count, tex.width - 1 - base);
    for (int k = 0; k < std::min(inFirst, count + 1); ++k) out[k] = src[WrapIndex(base + k, tex.width, wrap)];
    if (inFirst <= inLast) std::copy(src + base + inFirst, src + base + inLast + 1, out + inFirst);
    for (int k = std::max(inFirst, inLast + 1); k <= count; ++k) out[k] = src[WrapIndex(base + k, tex.width, wrap)];
    return out;
}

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

inline void PrefetchSpan(const RenderTarget& target, int x, int y, int count) {
    const char* p = reinterpret_cast<const char*>(target.pixels + static_cast<std::ptrdiff_t>(y) * target.width + x);
    for (int b = 0; b < count * 4; b += 64) PrefetchLine(p + b);
    PrefetchLine(p + count * 4 - 1);
}

// The triangle path keeps a fragment when its alpha, texel alpha / 255 times
// the tint's, is at least the cut-off, compared in floats. The texel alpha
// is a byte, so that becomes the least byte passing the same comparison
// (256 when none does); the comparison only grows with the byte. No
// cut-off (zero, negative or NaN) keeps every fragment, as there.
int MinKeptAlpha(float cutoff, float tintAlpha) {
    if (!(cutoff > 0.0f)) return 0;
    const auto kept = [&](int a) { return static_cast<float>(a) / 255.0f * tintAlpha >= cutoff; };
    int lo = 0, hi = 256;  // bisection: the least kept byte lies in lo..hi
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (kept(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

inline int ToFixed8(float v) {
    v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    return static_cast<int>(v * 256.0f + 0.5f);
}

}  // namespace

bool Rasterizer::DrawStampRect(const RenderTarget& target, const PassState& pass, float x0, float y0, float x1,
                               float y1, float u0, float v0, float u1, float v1, Color vertexColor) {
    Color tint;
    bool premultiply = false;
    if (!pass.program || pass.zTest || !pass.program->ConstantTint(pass, vertexColor, tint, premultiply)) return false;
    if (!target.Valid()) return true;

    // Front-facing when the picture is not mirrored on screen (x grows with
    // u and y with v, or both reversed), as for the quad DrawTexture emits.
    const float flipX = (x1 - x0) * (u1 - u0), flipY = (y1 - y0) * (v1 - v0);
    const bool front = !((flipX < 0.0f) != (flipY < 0.0f));
    if (pass.cull == CullMode::Back && !front) return true;
    if (pass.cull == CullMode::Front && front) return true;
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(u0, u1);
    }
    if (y1 < y0) {
        std::swap(y0, y1);
        std::swap(v0, v1);
    }
    // Same sub-pixel snapping and fill rule as the triangle path: left and
    // top edges (top = larger y) are inside, right and bottom are not.
    const double sx0 = std::nearbyint(static_cast<double>(x0) * kSub) / kSub;
    const double sx1 = std::nearbyint(static_cast<double>(x1) * kSub) / kSub;
    const double sy0 = std::nearbyint(static_cast<double>(y0) * kSub) / kSub;
    const double sy1 = std::nearbyint(static_cast<double>(y1) * kSub) / kSub;
    if (!(sx1 > sx0) || !(sy1 > sy0)) return true;
    const int vpx0 = std::max(0, target.viewport.x), vpy0 = std::max(0, target.viewport.y);
    const int vpx1 = std::min(target.width, target.viewport.x + target.viewport.width);
    const int vpy1 = std::min(target.height, target.viewport.y + target.viewport.height);
    const double limit = 1e8;
    const int i0 = static_cast<int>(std::max<double>(vpx0, std::min(limit, std::ceil(sx0 - 0.5))));
    const int i1 = static_cast<int>(std::min<double>(vpx1, std::max(-limit, std::ceil(sx1 - 0.5))));
    const int j0 = static_cast<int>(std::max<double>(vpy0, std::min(limit, std::floor(sy0 - 0.5) + 1)));
    const int j1 = static_cast<int>(std::min<double>(vpy1, std::max(-limit, std::floor(sy1 - 0.5) + 1)));
    if (i0 >= i1 || j0 >= j1) return true;
    const int w = i1 - i0, h = j1 - j0;

    StampParams params;
    params.m[0] = ToFixed8(tint.r);
    params.m[1] = ToFixed8(tint.g);
    params.m[2] = ToFixed8(tint.b);
    params.m[3] = ToFixed8(tint.a);
    params.modulate = params.m[0] != 256 || params.m[1] != 256 || params.m[2] != 256 || params.m[3] != 256;
    params.premultiply = premultiply;
    params.minAlpha = MinKeptAlpha(pass.cutoff, tint.a);

    const SamplerView& tex = pass.textures[0];
    const bool textured = tex.Valid();
    const bool point = textured && tex.filter == FilterMode::Point;
    const double du = (u1 - u0) / (sx1 - sx0), dv = (v1 - v0) / (sy1 - sy0);
    StampScratch& s = Scratch();

    // One texel per pixel on both axes (within half a weight step over the
    // whole stamp) and a tint the 16-bit lanes can hold.
    const bool unitScale = textured && std::fabs(du * tex.width - 1.0) * w < 1.0 / 512 &&
                           std::fabs(dv * tex.height - 1.0) * h < 1.0 / 512 && params.m[0] <= 256 &&
                           params.m[1] <= 256 && params.m[2] <= 256 && params.m[3] <= 256;
    if (unitScale) {
        int colBase, fx, rowBase, fy;
        UnitAxis(u0 + (i0 + 0.5 - sx0) * du, tex.width, point, colBase, fx);
        UnitAxis(v0 + (j0 + 0.5 - sy0) * dv, tex.height, point, rowBase, fy);
        const KernelSet& kernels = ActiveKernels();
        const StampRowFn row = GetStampRow(kernels, pass.blendSrc, pass.blendDst);
        for (int j = 0; j < std::min(h, kPrefetchRows); ++j) PrefetchSpan(target, i0, j0 + j, w);
        // Row j's lower line is row j+1's upper one: filter each line once.
        s.filtered0.resize(static_cast<std::size_t>(w) * 4);
        s.filtered1.resize(static_cast<std::size_t>(w) * 4);
        std::uint16_t* H0 = s.filtered0.data();
        std::uint16_t* H1 = s.filtered1.data();
        kernels.filter(TexelLine(tex, WrapIndex(rowBase, tex.height, tex.wrapV), colBase, w, tex.wrapU, s.line), w,
                       fx, H1);
        for (int j = 0; j < h; ++j) {
            std::swap(H0, H1);
            kernels.filter(
                TexelLine(tex, WrapIndex(rowBase + j + 1, tex.height, tex.wrapV), colBase, w, tex.wrapU, s.line), w, fx, H1);
            Color32* dst = target.pixels + static_cast<std::ptrdiff_t>(j0 + j) * target.width + i0;
            if (j + kPrefetchRows < h) PrefetchSpan(target, i0, j0 + j + kPrefetchRows, w);
            row(dst, H0, H1, w, fy, params);
        }
        return true;
    }

    if (textured) {
        SetupAxis(s.cols, i0, w, sx0, u0, du, tex.width, tex.wrapU, point);
        SetupAxis(s.rows, j0, h, sy0, v0, dv, tex.height, tex.wrapV, point);
    }
    s.colors.resize(static_cast<std::size_t>(w));
    s.keep.resize(static_cast<std::size_t>(w));
    const BlendSpanFn blend = GetBlendSpan(pass.blendSrc, pass.blendDst);
    const auto& m = params.m;
    Color32* colors = s.colors.data();
    std::uint8_t* keep = s.keep.data();
    for (int j = 0; j < h; ++j) {
        Color32* dst = target.pixels + static_cast<std::ptrdiff_t>(j0 + j) * target.width + i0;
        if (j + kPrefetchRows < h) PrefetchSpan(target, i0, j0 + j + kPrefetchRows, w);
        bool anyDiscard = false;
        const BilinearAxis ry = textured ? s.rows[static_cast<std::size_t>(j)] : BilinearAxis{0, 0, 0};
        const Color32* r0 = textured ? tex.pixels + static_cast<std::ptrdiff_t>(ry.i0) * tex.width : nullptr;
        const Color32* r1 = textured ? tex.pixels + static_cast<std::ptrdiff_t>(ry.i1) * tex.width : nullptr;
        for (int i = 0; i < w; ++i) {
            Color32 t{255, 255, 255, 255};
            if (textured) {
                const BilinearAxis cx = s.cols[static_cast<std::size_t>(i)];
                t = point ? r0[cx.i0] : Bilerp(r0[cx.i0], r0[cx.i1], r1[cx.i0], r1[cx.i1], cx.frac, ry.frac);
            }
            const bool k = t.a >= params.minAlpha;
            keep[i] = static_cast<std::uint8_t>(k);
            anyDiscard |= !k;
            colors[i] = params.modulate ? Color32(Modulate(t.r, m[0]), Modulate(t.g, m[1]), Modulate(t.b, m[2]),
                                                  Modulate(t.a, m[3]))
                                        : t;
            if (premultiply) colors[i] = Premultiply(colors[i]);
        }
        blend(dst, colors, anyDiscard ? keep : nullptr, w);
    }
    return true;
}

void Rasterizer::SetStampKernel(StampKernel kernel) { g_kernel.store(kernel, std::memory_order_relaxed); }

Rasterizer::StampKernel Rasterizer::GetStampKernel() {
    return kHaveSimd ? g_kernel.load(std::memory_order_relaxed) : StampKernel::Portable;
}

namespace {
// Tests start from the process's own settings (engine/log/ProcessState.h).
[[maybe_unused]] const bool kResetRegistered =
    ProcessState::Register(ResetStage::Services,
                          [] { Rasterizer::SetStampKernel(Rasterizer::StampKernel::Simd); });
}  // namespace

}  // namespace engine
