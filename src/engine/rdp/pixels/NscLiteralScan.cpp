#include "engine/rdp/pixels/NscLiteralScan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rdp {

size_t literalBytes(const uint8_t* bytes, size_t limit)
{
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes against their next ones at a time; bytes[i + 16] is
    // within the limit's readable byte.
    for (; i + 16 <= limit; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 1));
        const int equal = _mm_movemask_epi8(_mm_cmpeq_epi8(here, next));
        if (equal != 0) {
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(equal)));
        }
    }
#endif
    while (i < limit && bytes[i] != bytes[i + 1]) {
        ++i;
    }
    return i;
}

} // namespace rdp
