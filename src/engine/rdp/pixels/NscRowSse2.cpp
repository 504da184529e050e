#include "engine/rdp/pixels/NscRowKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace rdp {
namespace {

__m128i load16(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Sixteen chroma bytes for sixteen columns: with subsampling eight bytes,
// each doubled.
__m128i chroma16(const uint8_t* plane, bool subsampled, uint32_t x)
{
    if (!subsampled) {
        return load16(plane + x);
    }
    const __m128i half = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane + x / 2));
    return _mm_unpacklo_epi8(half, half);
}

// Eight chroma bytes (in the high bytes of 16-bit lanes) shifted left by the
// loss shift, then back down with their sign: the low byte of
// `chroma << shift` read as a signed value.
__m128i signedChroma(__m128i highBytes, __m128i shift)
{
    return _mm_srai_epi16(_mm_sll_epi16(highBytes, shift), 8);
}

} // namespace

void convertNscRowSse2(const NscRowPlanes& row, bool subsampled, int shift, uint32_t columns, uint8_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i loss = _mm_cvtsi32_si128(shift);
    uint32_t x = 0;
    for (; x + 16 <= columns; x += 16) {
        const __m128i luma = load16(row.luma + x);
        const __m128i co = chroma16(row.co, subsampled, x);
        const __m128i cg = chroma16(row.cg, subsampled, x);
        __m128i blue[2], green[2], red[2];
        for (int half = 0; half < 2; ++half) {
            const __m128i y = half == 0 ? _mm_unpacklo_epi8(luma, zero) : _mm_unpackhi_epi8(luma, zero);
            const __m128i o = signedChroma(half == 0 ? _mm_unpacklo_epi8(zero, co) : _mm_unpackhi_epi8(zero, co), loss);
            const __m128i g = signedChroma(half == 0 ? _mm_unpacklo_epi8(zero, cg) : _mm_unpackhi_epi8(zero, cg), loss);
            const __m128i yMinusG = _mm_sub_epi16(y, g);
            blue[half] = _mm_sub_epi16(yMinusG, o);
            green[half] = _mm_add_epi16(y, g);
            red[half] = _mm_add_epi16(yMinusG, o);
        }
        // Packing with unsigned saturation is the clamp to 0-255.
        const __m128i b = _mm_packus_epi16(blue[0], blue[1]);
        const __m128i g = _mm_packus_epi16(green[0], green[1]);
        const __m128i r = _mm_packus_epi16(red[0], red[1]);
        const __m128i a = load16(row.alpha + x);
        const __m128i bgLow = _mm_unpacklo_epi8(b, g), bgHigh = _mm_unpackhi_epi8(b, g);
        const __m128i raLow = _mm_unpacklo_epi8(r, a), raHigh = _mm_unpackhi_epi8(r, a);
        __m128i* dst = reinterpret_cast<__m128i*>(out + 4 * x);
        _mm_storeu_si128(dst, _mm_unpacklo_epi16(bgLow, raLow));
        _mm_storeu_si128(dst + 1, _mm_unpackhi_epi16(bgLow, raLow));
        _mm_storeu_si128(dst + 2, _mm_unpacklo_epi16(bgHigh, raHigh));
        _mm_storeu_si128(dst + 3, _mm_unpackhi_epi16(bgHigh, raHigh));
    }
    if (x == columns) {
        return;
    }
    // x is even here, so a subsampled chroma row is left at byte x / 2.
    const uint32_t c = subsampled ? x / 2 : x;
    const NscRowPlanes tail{row.luma + x, row.co + c, row.cg + c, row.alpha + x};
    convertNscRowScalar(tail, subsampled, shift, columns - x, out + 4 * x);
}

} // namespace rdp
#endif
