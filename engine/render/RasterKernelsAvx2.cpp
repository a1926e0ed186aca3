// AVX2 build of the row kernels (RasterKernelsSimd.inl): eight pixels a
// step. Only these functions are compiled for AVX2 (a target attribute on
// each), so the rest of the program stays runnable on any x86-64; the set
// is offered only where the processor reports AVX2.

#include <array>
#include <cstring>
#include <utility>

#include "engine/render/RasterKernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace engine::raster::avx2 {
namespace {

#define CRAYON_SIMD_FN __attribute__((target("avx2")))

using V = __m256i;
using F = __m256;
using I = __m256i;
constexpr int kPx = 4;   // pixels per V
constexpr int kFPx = 2;  // pixels per F
constexpr int kAllKeepBits = -1;
enum { kNoneKept, kSomeKept, kAllKept };

CRAYON_SIMD_FN inline V Zero() { return _mm256_setzero_si256(); }
CRAYON_SIMD_FN inline V Set1(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
CRAYON_SIMD_FN inline V Rgba(int r, int g, int b, int a) {
    const short R = static_cast<short>(r), G = static_cast<short>(g), B = static_cast<short>(b),
                A = static_cast<short>(a);
    return _mm256_setr_epi16(R, G, B, A, R, G, B, A, R, G, B, A, R, G, B, A);
}
CRAYON_SIMD_FN inline V AlphaLanes() { return _mm256_set1_epi64x(static_cast<long long>(0xffff000000000000ull)); }
CRAYON_SIMD_FN inline V Add(V a, V b) { return _mm256_add_epi16(a, b); }
CRAYON_SIMD_FN inline V Sub(V a, V b) { return _mm256_sub_epi16(a, b); }
CRAYON_SIMD_FN inline V Mul(V a, V b) { return _mm256_mullo_epi16(a, b); }
CRAYON_SIMD_FN inline V Shr8(V a) { return _mm256_srli_epi16(a, 8); }
CRAYON_SIMD_FN inline V MulHiU(V a, V b) { return _mm256_mulhi_epu16(a, b); }
CRAYON_SIMD_FN inline V MinU16(V a, V b) { return _mm256_min_epu16(a, b); }
// a where mask lanes are set, else b.
CRAYON_SIMD_FN inline V Select(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }
CRAYON_SIMD_FN inline bool AllZero(V v) { return _mm256_testz_si256(v, v) != 0; }
CRAYON_SIMD_FN inline bool AllOnes(V v) { return _mm256_testc_si256(v, _mm256_set1_epi32(-1)) != 0; }
// Channel lerps (p * (256 - f) + q * f + 128) >> 8 in one product:
// p + (((q - p) * f + 128) >> 8), which is the rounding multiply-high
// of q - p by f * 128, exactly, for channels below 256 and f below 256.
struct LerpWeights {
    V f7;
};
CRAYON_SIMD_FN inline LerpWeights MakeLerp(int f) { return {Set1(f << 7)}; }
CRAYON_SIMD_FN inline V Lerp(V p, V q, const LerpWeights& w) { return Add(p, _mm256_mulhrs_epi16(Sub(q, p), w.f7)); }
CRAYON_SIMD_FN inline V AddSat(V a, V b) { return _mm256_adds_epu16(a, b); }
CRAYON_SIMD_FN inline V Min(V a, V b) { return _mm256_min_epi16(a, b); }
CRAYON_SIMD_FN inline V And(V a, V b) { return _mm256_and_si256(a, b); }
CRAYON_SIMD_FN inline V Or(V a, V b) { return _mm256_or_si256(a, b); }
CRAYON_SIMD_FN inline V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }  // ~a & b
CRAYON_SIMD_FN inline V Gt(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
// Each pixel's alpha lane (bytes 6 and 7 of its 8) into all four of its lanes.
CRAYON_SIMD_FN inline V BroadcastAlpha(V v) {
    const V alphaBytes = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6,
                                          7, 14, 15, 14, 15, 14, 15, 14, 15);
    return _mm256_shuffle_epi8(v, alphaBytes);
}
// One bit per byte; pixel k owns bits 8k .. 8k + 7.
CRAYON_SIMD_FN inline int KeepBits(V mask) { return _mm256_movemask_epi8(mask); }
CRAYON_SIMD_FN inline V Load16(const std::uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
CRAYON_SIMD_FN inline void Store16(std::uint16_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Pixels 0-3 and 4-7 widened to 16-bit lanes, in order.
CRAYON_SIMD_FN inline void LoadPixels(const Color32* p, V& lo, V& hi) {
    lo = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    hi = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)));
}
inline int TexelBits(const Color32& c) {
    int v;
    std::memcpy(&v, &c, sizeof v);
    return v;
}
// Pixels t[i[0]] .. t[i[7]] as LoadPixels gives them, read one by one.
CRAYON_SIMD_FN inline __attribute__((always_inline)) void LoadPixelsAt(const Color32* t, const int* i, V& lo, V& hi) {
    lo = _mm256_cvtepu8_epi16(
        _mm_setr_epi32(TexelBits(t[i[0]]), TexelBits(t[i[1]]), TexelBits(t[i[2]]), TexelBits(t[i[3]])));
    hi = _mm256_cvtepu8_epi16(
        _mm_setr_epi32(TexelBits(t[i[4]]), TexelBits(t[i[5]]), TexelBits(t[i[6]]), TexelBits(t[i[7]])));
}
// Packing works within 128-bit halves; the quadword permute puts the
// pixels back in order.
CRAYON_SIMD_FN inline void StorePixels(Color32* p, V lo, V hi) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xd8));
}
CRAYON_SIMD_FN inline bool AlphaAllZero(const Color32* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_testz_si256(v, _mm256_set1_epi32(static_cast<int>(0xff000000u))) != 0;
}
// Masks of the pixels whose keep byte is 0, for eight keep bytes: each
// byte widened to the 64 bits of its pixel's four lanes.
CRAYON_SIMD_FN inline int LoadDiscard(const std::uint8_t* keep, V& lo, V& hi) {
    std::int64_t bytes;
    std::memcpy(&bytes, keep, sizeof bytes);
    if (bytes == 0) return kNoneKept;
    const __m128i b = _mm_cvtsi64_si128(bytes);
    lo = _mm256_cmpeq_epi64(_mm256_cvtepu8_epi64(b), _mm256_setzero_si256());
    hi = _mm256_cmpeq_epi64(_mm256_cvtepu8_epi64(_mm_srli_si128(b, 4)), _mm256_setzero_si256());
    return _mm256_testz_si256(_mm256_or_si256(lo, hi), _mm256_or_si256(lo, hi)) ? kAllKept : kSomeKept;
}

CRAYON_SIMD_FN inline F FSet1(float v) { return _mm256_set1_ps(v); }
CRAYON_SIMD_FN inline F FRgba(const float* c) { return _mm256_broadcast_ps(reinterpret_cast<const __m128*>(c)); }
CRAYON_SIMD_FN inline F FFirstIndex() { return _mm256_setr_ps(0, 0, 0, 0, 1, 1, 1, 1); }
CRAYON_SIMD_FN inline F FIndexStep() { return _mm256_set1_ps(2.0f); }
CRAYON_SIMD_FN inline F FAdd(F a, F b) { return _mm256_add_ps(a, b); }
CRAYON_SIMD_FN inline F FSub(F a, F b) { return _mm256_sub_ps(a, b); }
CRAYON_SIMD_FN inline F FMul(F a, F b) { return _mm256_mul_ps(a, b); }
CRAYON_SIMD_FN inline F FMin(F a, F b) { return _mm256_min_ps(a, b); }
CRAYON_SIMD_FN inline F FMax(F a, F b) { return _mm256_max_ps(a, b); }
CRAYON_SIMD_FN inline F FAlpha(F v) { return _mm256_shuffle_ps(v, v, 0xff); }
// Colour lanes of rgb, alpha lane of a.
CRAYON_SIMD_FN inline F FSelectAlpha(F rgb, F a) { return _mm256_blend_ps(rgb, a, 0x88); }
// Bit k set when pixel k's alpha is below the cut-off.
CRAYON_SIMD_FN inline int FLtAlphaBits(F v, F cutoff) {
    const int m = _mm256_movemask_ps(_mm256_cmp_ps(v, cutoff, _CMP_LT_OQ));
    return ((m >> 3) & 1) | ((m >> 6) & 2);
}
CRAYON_SIMD_FN inline I ToInts(F v) { return _mm256_cvttps_epi32(v); }
// Pixels of a then b as 16-bit lanes: the pack interleaves the halves,
// the permute restores the order.
CRAYON_SIMD_FN inline V PackInts(I a, I b) { return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xd8); }

#include "engine/render/RasterKernelsSimd.inl"

#undef CRAYON_SIMD_FN

bool ProcessorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace
}  // namespace engine::raster::avx2

namespace engine::raster {
const KernelSet* Avx2Kernels() {
    static const bool available = avx2::ProcessorHasAvx2();
    return available ? &avx2::kSet : nullptr;
}
}  // namespace engine::raster

#else

namespace engine::raster {
const KernelSet* Avx2Kernels() { return nullptr; }
}  // namespace engine::raster

#endif
