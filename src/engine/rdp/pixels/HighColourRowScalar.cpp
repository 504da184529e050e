#include <cstring>

#include "engine/rdp/pixels/HighColourRowKernels.h"

namespace rdp {
namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

// FreeRDP widens a 5-bit channel by (c << 3) + c / 4, which never carries
// (an OR), and a 6-bit one by (c << 2) + c / 8, which does: its three bits
// overlap the two free ones, so 49 becomes 202 (not the 198 of an OR), and
// the sum is cut to 255 (63 would make 259).
uint32_t widen5(uint32_t c)
{
    return (c << 3) | (c >> 2);
}

uint32_t widen6(uint32_t c)
{
    const uint32_t v = (c << 2) + (c >> 3);
    return v > 255 ? 255 : v;
}

uint32_t pixel(uint32_t c, HighColourDepth depth)
{
    uint32_t r, g;
    if (depth == HighColourDepth::Bits16) {
        r = widen5(c >> 11);
        g = widen6((c >> 5) & 0x3F);
    } else {
        r = widen5((c >> 10) & 0x1F);
        g = widen5((c >> 5) & 0x1F);
    }
    return kOpaque | r << 16 | g << 8 | widen5(c & 0x1F);
}

} // namespace

void convertHighColourRowScalar(const uint8_t* in, HighColourDepth depth, uint32_t width, uint8_t* out)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "host pixels and frame pixels are little-endian words");
    for (uint32_t x = 0; x < width; ++x) {
        uint16_t c;
        std::memcpy(&c, in + 2 * size_t{x}, sizeof c);
        const uint32_t p = pixel(c, depth);
        std::memcpy(out + 4 * size_t{x}, &p, sizeof p);
    }
}

} // namespace rdp
