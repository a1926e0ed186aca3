// SSE2 build of the row kernels (RasterKernelsSimd.inl): four pixels a
// step. SSE2 is part of every x86-64 processor, so this needs no check.

#include <array>
#include <cstring>
#include <utility>

#include "engine/render/RasterKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace engine::raster::sse2 {
namespace {

#define CRAYON_SIMD_FN

using V = __m128i;
using F = __m128;
using I = __m128i;
constexpr int kPx = 2;   // pixels per V
constexpr int kFPx = 1;  // pixels per F
constexpr int kAllKeepBits = 0xffff;
enum { kNoneKept, kSomeKept, kAllKept };

inline V Zero() { return _mm_setzero_si128(); }
inline V Set1(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
inline V Rgba(int r, int g, int b, int a) {
    return _mm_setr_epi16(static_cast<short>(r), static_cast<short>(g), static_cast<short>(b), static_cast<short>(a),
                          static_cast<short>(r), static_cast<short>(g), static_cast<short>(b), static_cast<short>(a));
}
inline V AlphaLanes() { return _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1); }
inline V Add(V a, V b) { return _mm_add_epi16(a, b); }
inline V Sub(V a, V b) { return _mm_sub_epi16(a, b); }
inline V Mul(V a, V b) { return _mm_mullo_epi16(a, b); }
inline V Shr8(V a) { return _mm_srli_epi16(a, 8); }
inline V MulHiU(V a, V b) { return _mm_mulhi_epu16(a, b); }
inline V MinU16(V a, V b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); }
// a where mask lanes are set, else b.
inline V Select(V mask, V a, V b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
inline bool AllZero(V v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xffff; }
inline bool AllOnes(V v) { return _mm_movemask_epi8(v) == 0xffff; }
// Channel lerps (p * (256 - f) + q * f + 128) >> 8 as written: SSE2 has
// no rounding multiply-high.
struct LerpWeights {
    V w0, w1;
};
inline LerpWeights MakeLerp(int f) { return {Set1(256 - f), Set1(f)}; }
inline V Lerp(V p, V q, const LerpWeights& w) {
    return Shr8(Add(Add(Mul(p, w.w0), Mul(q, w.w1)), Set1(128)));
}
inline V AddSat(V a, V b) { return _mm_adds_epu16(a, b); }
inline V Min(V a, V b) { return _mm_min_epi16(a, b); }
inline V And(V a, V b) { return _mm_and_si128(a, b); }
inline V Or(V a, V b) { return _mm_or_si128(a, b); }
inline V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }  // ~a & b
inline V Gt(V a, V b) { return _mm_cmpgt_epi16(a, b); }
inline V BroadcastAlpha(V v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xff), 0xff); }
// One bit per byte; pixel k owns bits 8k .. 8k + 7.
inline int KeepBits(V mask) { return _mm_movemask_epi8(mask); }
inline V Load16(const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(std::uint16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Pixels 0-1 and 2-3 widened to 16-bit lanes.
inline void LoadPixels(const Color32* p, V& lo, V& hi) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    lo = _mm_unpacklo_epi8(v, _mm_setzero_si128());
    hi = _mm_unpackhi_epi8(v, _mm_setzero_si128());
}
inline int TexelBits(const Color32& c) {
    int v;
    std::memcpy(&v, &c, sizeof v);
    return v;
}
// Pixels t[i[0]] .. t[i[3]] as LoadPixels gives them, read one by one.
inline __attribute__((always_inline)) void LoadPixelsAt(const Color32* t, const int* i, V& lo, V& hi) {
    const __m128i v = _mm_setr_epi32(TexelBits(t[i[0]]), TexelBits(t[i[1]]), TexelBits(t[i[2]]), TexelBits(t[i[3]]));
    lo = _mm_unpacklo_epi8(v, _mm_setzero_si128());
    hi = _mm_unpackhi_epi8(v, _mm_setzero_si128());
}
inline void StorePixels(Color32* p, V lo, V hi) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
}
inline bool AlphaAllZero(const Color32* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i a = _mm_and_si128(v, _mm_set1_epi32(static_cast<int>(0xff000000u)));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xffff;
}
// Masks of the pixels whose keep byte is 0, for four keep bytes.
inline int LoadDiscard(const std::uint8_t* keep, V& lo, V& hi) {
    std::int32_t bytes;
    std::memcpy(&bytes, keep, sizeof bytes);
    if (bytes == 0) return kNoneKept;
    const __m128i b = _mm_cvtsi32_si128(bytes);
    const __m128i w = _mm_unpacklo_epi8(b, b);   // k0 k0 k1 k1 ... as 16-bit lanes k0 k1 k2 k3
    const __m128i d = _mm_unpacklo_epi16(w, w);  // k0 k0 k1 k1 k2 k2 k3 k3
    const __m128i z = _mm_cmpeq_epi16(_mm_unpacklo_epi32(d, d), _mm_setzero_si128());
    const __m128i z1 = _mm_cmpeq_epi16(_mm_unpackhi_epi32(d, d), _mm_setzero_si128());
    lo = z;
    hi = z1;
    return _mm_movemask_epi8(_mm_or_si128(z, z1)) == 0 ? kAllKept : kSomeKept;
}

inline F FSet1(float v) { return _mm_set1_ps(v); }
inline F FRgba(const float* c) { return _mm_loadu_ps(c); }
inline F FFirstIndex() { return _mm_setzero_ps(); }
inline F FIndexStep() { return _mm_set1_ps(1.0f); }
inline F FAdd(F a, F b) { return _mm_add_ps(a, b); }
inline F FSub(F a, F b) { return _mm_sub_ps(a, b); }
inline F FMul(F a, F b) { return _mm_mul_ps(a, b); }
inline F FMin(F a, F b) { return _mm_min_ps(a, b); }
inline F FMax(F a, F b) { return _mm_max_ps(a, b); }
inline F FAlpha(F v) { return _mm_shuffle_ps(v, v, 0xff); }
// Colour lanes of rgb, alpha lane of a.
inline F FSelectAlpha(F rgb, F a) {
    const F alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    return _mm_or_ps(_mm_andnot_ps(alphaLane, rgb), _mm_and_ps(alphaLane, a));
}
// Bit k set when pixel k's alpha is below the cut-off.
inline int FLtAlphaBits(F v, F cutoff) { return (_mm_movemask_ps(_mm_cmplt_ps(v, cutoff)) >> 3) & 1; }
inline I ToInts(F v) { return _mm_cvttps_epi32(v); }
// Pixels of a then b as 16-bit lanes; the values are bytes already.
inline V PackInts(I a, I b) { return _mm_packs_epi32(a, b); }

#include "engine/render/RasterKernelsSimd.inl"

#undef CRAYON_SIMD_FN

}  // namespace
}  // namespace engine::raster::sse2

namespace engine::raster {
const KernelSet* Sse2Kernels() { return &sse2::kSet; }
}  // namespace engine::raster

#else

namespace engine::raster {
const KernelSet* Sse2Kernels() { return nullptr; }
}  // namespace engine::raster

#endif
