#include "engine/rdp/pixels/HighColourRowKernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

// Built for every x86-64 processor: only the functions marked for AVX2 use
// it, and they run only after the processor said it has it.
#define HIGH_COLOUR_AVX2 __attribute__((target("avx2")))

namespace rdp {
namespace {

// A 5-bit channel in each 16-bit lane widened to 8 bits.
HIGH_COLOUR_AVX2 __m256i widen5(__m256i c)
{
    return _mm256_or_si256(_mm256_slli_epi16(c, 3), _mm256_srli_epi16(c, 2));
}

// Sixteen pixels: the low 16 bits of each frame pixel (blue, green) and the
// high 16 bits (red, 0xFF).
template <HighColourDepth depth>
HIGH_COLOUR_AVX2 void toFrameWords(__m256i c, __m256i* blueGreen, __m256i* redOpaque)
{
    const __m256i five = _mm256_set1_epi16(0x1F);
    __m256i red, green;
    if constexpr (depth == HighColourDepth::Bits16) {
        red = widen5(_mm256_srli_epi16(c, 11));
        const __m256i g = _mm256_and_si256(_mm256_srli_epi16(c, 5), _mm256_set1_epi16(0x3F));
        // The 6-bit widening carries, and 63 would make 259.
        green = _mm256_min_epi16(_mm256_add_epi16(_mm256_slli_epi16(g, 2), _mm256_srli_epi16(g, 3)),
                                 _mm256_set1_epi16(255));
    } else {
        red = widen5(_mm256_and_si256(_mm256_srli_epi16(c, 10), five));
        green = widen5(_mm256_and_si256(_mm256_srli_epi16(c, 5), five));
    }
    *blueGreen = _mm256_or_si256(widen5(_mm256_and_si256(c, five)), _mm256_slli_epi16(green, 8));
    *redOpaque = _mm256_or_si256(red, _mm256_set1_epi16(static_cast<short>(0xFF00)));
}

template <HighColourDepth depth>
HIGH_COLOUR_AVX2 void convertRow(const uint8_t* in, uint32_t width, uint8_t* out)
{
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i blueGreen, redOpaque;
        toFrameWords<depth>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * size_t{x})), &blueGreen,
                            &redOpaque);
        // The unpacks work within 128-bit lanes: pixels 0-3 | 8-11 and
        // 4-7 | 12-15; put them back in column order.
        const __m256i low = _mm256_unpacklo_epi16(blueGreen, redOpaque);
        const __m256i high = _mm256_unpackhi_epi16(blueGreen, redOpaque);
        __m256i* dst = reinterpret_cast<__m256i*>(out + 4 * size_t{x});
        _mm256_storeu_si256(dst, _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(dst + 1, _mm256_permute2x128_si256(low, high, 0x31));
    }
    if (x < width) {
        convertHighColourRowSse2(in + 2 * size_t{x}, depth, width - x, out + 4 * size_t{x});
    }
}

} // namespace

HIGH_COLOUR_AVX2 void convertHighColourRowAvx2(const uint8_t* in, HighColourDepth depth, uint32_t width, uint8_t* out)
{
    if (depth == HighColourDepth::Bits16) {
        convertRow<HighColourDepth::Bits16>(in, width, out);
    } else {
        convertRow<HighColourDepth::Bits15>(in, width, out);
    }
}

} // namespace rdp
#endif
