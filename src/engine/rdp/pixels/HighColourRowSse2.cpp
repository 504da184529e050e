/*
 * Converts a row of 16-bit pixels (5-6-5 or 5-5-5, read as little-endian words) into 4-byte blue,
 * green, red, 0xFF frame pixels, eight at a time with SSE2. toFrameWords splits eight pixels into
 * two vectors of 16-bit pixel halves, and convertRow interleaves those halves into whole pixels.
 * The columns left after the last group of eight go to convertHighColourRowScalar.
 */
#include "engine/rdp/pixels/HighColourRowKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace rdp {
namespace {

// A 5-bit channel in each 16-bit lane widened to 8 bits.
__m128i widen5(__m128i c)
{
    // The channel must fit in 5 bits, and its top bits are repeated in the low three, so 31
    // becomes 255 and 16 becomes 132.
    return _mm_or_si128(_mm_slli_epi16(c, 3), _mm_srli_epi16(c, 2));
}

// Eight pixels: the low 16 bits of each frame pixel (blue, green) and the
// high 16 bits (red, 0xFF).
template <HighColourDepth depth>
void toFrameWords(__m128i c, __m128i* blueGreen, __m128i* redOpaque)
{
    const __m128i five = _mm_set1_epi16(0x1F);
    __m128i red, green;
    if constexpr (depth == HighColourDepth::Bits16) {
        red = widen5(_mm_srli_epi16(c, 11));
        const __m128i g = _mm_and_si128(_mm_srli_epi16(c, 5), _mm_set1_epi16(0x3F));
        // The 6-bit widening carries, and 63 would make 259.
        green = _mm_min_epi16(_mm_add_epi16(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 3)), _mm_set1_epi16(255));
    } else {
        // The mask drops bit 15 of a 15-bit pixel.
        red = widen5(_mm_and_si128(_mm_srli_epi16(c, 10), five));
        green = widen5(_mm_and_si128(_mm_srli_epi16(c, 5), five));
    }
    *blueGreen = _mm_or_si128(widen5(_mm_and_si128(c, five)), _mm_slli_epi16(green, 8));
    *redOpaque = _mm_or_si128(red, _mm_set1_epi16(static_cast<short>(0xFF00)));
}

template <HighColourDepth depth>
void convertRow(const uint8_t* in, uint32_t width, uint8_t* out)
{
    uint32_t x = 0;
    // A width of 13 converts columns 0-7 here and leaves 5 columns to the scalar code.
    for (; x + 8 <= width; x += 8) {
        __m128i blueGreen, redOpaque;
        toFrameWords<depth>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * size_t{x})), &blueGreen,
                            &redOpaque);
        __m128i* dst = reinterpret_cast<__m128i*>(out + 4 * size_t{x});
        _mm_storeu_si128(dst, _mm_unpacklo_epi16(blueGreen, redOpaque));
        _mm_storeu_si128(dst + 1, _mm_unpackhi_epi16(blueGreen, redOpaque));
    }
    if (x < width) {
        convertHighColourRowScalar(in + 2 * size_t{x}, depth, width - x, out + 4 * size_t{x});
    }
}

} // namespace

void convertHighColourRowSse2(const uint8_t* in, HighColourDepth depth, uint32_t width, uint8_t* out)
{
    if (depth == HighColourDepth::Bits16) {
        convertRow<HighColourDepth::Bits16>(in, width, out);
    } else {
        convertRow<HighColourDepth::Bits15>(in, width, out);
    }
}

} // namespace rdp
#endif
