#include "engine/rdp/pixels/NscRowKernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

// Built for every x86-64 processor: only the functions marked for AVX2 use
// it, and they run only after hasAvx2 (ProcessorFeatures.h) said yes.
#define NSC_AVX2 __attribute__((target("avx2")))

namespace rdp {
namespace {

NSC_AVX2 __m128i load16(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Sixteen chroma bytes (zero-extended to 16-bit lanes) to the signed low
// byte of `chroma << shift`: up by the shift and eight, back down by eight
// with the sign.
NSC_AVX2 __m256i signedChroma(__m128i bytes, __m128i shiftPlusEight)
{
    return _mm256_srai_epi16(_mm256_sll_epi16(_mm256_cvtepu8_epi16(bytes), shiftPlusEight), 8);
}

struct Channels {
    __m256i blue, green, red;
};

NSC_AVX2 Channels toRgb(__m128i luma, __m128i co, __m128i cg, __m128i shiftPlusEight)
{
    const __m256i y = _mm256_cvtepu8_epi16(luma);
    const __m256i o = signedChroma(co, shiftPlusEight);
    const __m256i g = signedChroma(cg, shiftPlusEight);
    const __m256i yMinusG = _mm256_sub_epi16(y, g);
    return {_mm256_sub_epi16(yMinusG, o), _mm256_add_epi16(y, g), _mm256_add_epi16(yMinusG, o)};
}

} // namespace

NSC_AVX2 void convertNscRowAvx2(const NscRowPlanes& row, bool subsampled, int shift, uint32_t columns, uint8_t* out)
{
    const __m128i shiftPlusEight = _mm_cvtsi32_si128(shift + 8);
    uint32_t x = 0;
    for (; x + 32 <= columns; x += 32) {
        __m128i co[2], cg[2];
        if (subsampled) {
            const __m128i coHalf = load16(row.co + x / 2), cgHalf = load16(row.cg + x / 2);
            co[0] = _mm_unpacklo_epi8(coHalf, coHalf);
            co[1] = _mm_unpackhi_epi8(coHalf, coHalf);
            cg[0] = _mm_unpacklo_epi8(cgHalf, cgHalf);
            cg[1] = _mm_unpackhi_epi8(cgHalf, cgHalf);
        } else {
            co[0] = load16(row.co + x);
            co[1] = load16(row.co + x + 16);
            cg[0] = load16(row.cg + x);
            cg[1] = load16(row.cg + x + 16);
        }
        const Channels first = toRgb(load16(row.luma + x), co[0], cg[0], shiftPlusEight);
        const Channels second = toRgb(load16(row.luma + x + 16), co[1], cg[1], shiftPlusEight);
        // Packing with unsigned saturation is the clamp to 0-255. It packs
        // within 128-bit lanes: columns 0-7 and 16-23 in the low lane, 8-15
        // and 24-31 in the high one; the alpha bytes are put in that order too.
        const __m256i b = _mm256_packus_epi16(first.blue, second.blue);
        const __m256i g = _mm256_packus_epi16(first.green, second.green);
        const __m256i r = _mm256_packus_epi16(first.red, second.red);
        const __m256i a =
            _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.alpha + x)), 0xD8);
        const __m256i bgLow = _mm256_unpacklo_epi8(b, g), bgHigh = _mm256_unpackhi_epi8(b, g);
        const __m256i raLow = _mm256_unpacklo_epi8(r, a), raHigh = _mm256_unpackhi_epi8(r, a);
        // Each lane now holds four whole pixels; put them back in column order.
        const __m256i p0 = _mm256_unpacklo_epi16(bgLow, raLow);   // columns 0-3 | 8-11
        const __m256i p1 = _mm256_unpackhi_epi16(bgLow, raLow);   // 4-7 | 12-15
        const __m256i p2 = _mm256_unpacklo_epi16(bgHigh, raHigh); // 16-19 | 24-27
        const __m256i p3 = _mm256_unpackhi_epi16(bgHigh, raHigh); // 20-23 | 28-31
        __m256i* dst = reinterpret_cast<__m256i*>(out + 4 * x);
        _mm256_storeu_si256(dst, _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(dst + 1, _mm256_permute2x128_si256(p0, p1, 0x31));
        _mm256_storeu_si256(dst + 2, _mm256_permute2x128_si256(p2, p3, 0x20));
        _mm256_storeu_si256(dst + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
    if (x == columns) {
        return;
    }
    // x is even here, so a subsampled chroma row is left at byte x / 2.
    const uint32_t c = subsampled ? x / 2 : x;
    const NscRowPlanes tail{row.luma + x, row.co + c, row.cg + c, row.alpha + x};
    convertNscRowSse2(tail, subsampled, shift, columns - x, out + 4 * x);
}

} // namespace rdp
#endif
