/*
 * Converts host rows of 15-, 16-, 24- or 32-bit pixels into the frame's 32-bit words, one row
 * function picked per call and run over every row, and forces the alpha byte of frame pixels to
 * opaque.
 */
#include "engine/rdp/FramePixels.h"

#include <cstring>

namespace rdp {
namespace {

// store32 writes a word whose low byte is blue, so the frame's byte order of blue, green, red,
// alpha holds only on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "host pixels and frame pixels are little-endian words");

constexpr uint32_t kOpaque = 0xFF000000u;

// FreeRDP widens a 5-bit channel by (c << 3) + c / 4, which never carries
// (an OR), and a 6-bit one by (c << 2) + c / 8, which does: its three bits
// overlap the two free ones, so 49 becomes 202 (not the 198 of an OR), and
// the sum is cut to 255 (63 would make 259).
inline uint32_t widen5(uint32_t c)
{
    // Example: 31 becomes 248 | 7 = 255 and 0 stays 0, so the 5-bit range is stretched to the full
    // 0..255.
    return (c << 3) | (c >> 2);
}

inline uint32_t widen6(uint32_t c)
{
    const uint32_t v = (c << 2) + (c >> 3);
    return v > 255 ? 255 : v;
}

inline uint32_t load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, sizeof v);
}

// Each row loop is simple enough for the compiler to turn into vector
// instructions.
void rowFromRgb16(const uint8_t* in, uint8_t* out, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x) {
        // Example: 0xF800 gives red 31, green 0, blue 0, stored as 0xFFFF0000, which is pure red
        // and opaque.
        const uint32_t c = load16(in + 2 * size_t{x});
        const uint32_t r = widen5(c >> 11);
        const uint32_t g = widen6((c >> 5) & 0x3F);
        const uint32_t b = widen5(c & 0x1F);
        store32(out + 4 * size_t{x}, kOpaque | r << 16 | g << 8 | b);
    }
}

void rowFromRgb15(const uint8_t* in, uint8_t* out, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t c = load16(in + 2 * size_t{x});
        const uint32_t r = widen5((c >> 10) & 0x1F);
        const uint32_t g = widen5((c >> 5) & 0x1F);
        const uint32_t b = widen5(c & 0x1F);
        store32(out + 4 * size_t{x}, kOpaque | r << 16 | g << 8 | b);
    }
}

void rowFromBgr24(const uint8_t* in, uint8_t* out, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = in + 3 * size_t{x};
        // Host bytes are blue, green, red; they land in the same order, with the fourth byte set
        // to 0xFF.
        store32(out + 4 * size_t{x}, kOpaque | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    }
}

void rowFromBgr32(const uint8_t* in, uint8_t* out, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x) {
        // Whatever the host sent in the fourth byte, the OR makes it 0xFF.
        store32(out + 4 * size_t{x}, load32(in + 4 * size_t{x}) | kOpaque);
    }
}

} // namespace

size_t bytesPerHostPixel(HostPixels format)
{
    switch (format) {
    case HostPixels::Rgb15:
    case HostPixels::Rgb16:
        return 2;
    case HostPixels::Bgr24:
        return 3;
    case HostPixels::Bgr32:
        return 4;
    }
    // A value outside the four formats gives 0.
    return 0;
}

void writeFramePixels(const HostRows& source, uint8_t* frame, size_t frameStride, uint32_t width, uint32_t height)
{
    void (*row)(const uint8_t*, uint8_t*, uint32_t) = nullptr;
    switch (source.format) {
    case HostPixels::Rgb15:
        row = rowFromRgb15;
        break;
    case HostPixels::Rgb16:
        row = rowFromRgb16;
        break;
    case HostPixels::Bgr24:
        row = rowFromBgr24;
        break;
    case HostPixels::Bgr32:
        row = rowFromBgr32;
        break;
    }
    for (uint32_t y = 0; y < height; ++y) {
        // Each frame row starts frameStride bytes after the last; source rows step by
        // source.stride from source.first.
        row(source.first + static_cast<ptrdiff_t>(y) * source.stride, frame + y * frameStride, width);
    }
}

void makeOpaque(uint8_t* frame, size_t frameStride, uint32_t width, uint32_t height)
{
    // Only the first width pixels of each row are touched; the bytes between them and the stride
    // stay as they are.
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* out = frame + y * frameStride;
        for (uint32_t x = 0; x < width; ++x) {
            store32(out + 4 * size_t{x}, load32(out + 4 * size_t{x}) | kOpaque);
        }
    }
}

} // namespace rdp
