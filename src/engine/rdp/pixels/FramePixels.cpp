#include "engine/rdp/pixels/FramePixels.h"

#include <cstring>

namespace rdp {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "host pixels and frame pixels are little-endian words");

constexpr uint32_t kOpaque = 0xFF000000u;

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

// The 15- and 16-bit rows, the ones hosts send most, have kernels of their
// own (HighColourRowKernels.h). The 32-bit row and makeOpaque are one OR a
// pixel, which the compiler turns into vector instructions itself. The
// 24-bit row stays a plain loop: regrouping 3-byte pixels into 4-byte ones
// needs a byte shuffle that SSE2 lacks, and a host sends 24 bits only when
// it ignores the 16 the client asks for.
void rowFromBgr24(const uint8_t* in, uint8_t* out, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = in + 3 * size_t{x};
        store32(out + 4 * size_t{x}, kOpaque | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    }
}

void rowFromBgr32(const uint8_t* in, uint8_t* out, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x) {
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
    return 0;
}

void writeFramePixels(const HostRows& source, uint8_t* frame, size_t frameStride, uint32_t width, uint32_t height,
                      HighColourRowKernel highColourRow)
{
    const auto eachRow = [&](auto convert) {
        for (uint32_t y = 0; y < height; ++y) {
            convert(source.first + static_cast<ptrdiff_t>(y) * source.stride, frame + y * frameStride);
        }
    };
    switch (source.format) {
    case HostPixels::Rgb15:
        eachRow([&](const uint8_t* in, uint8_t* out) { highColourRow(in, HighColourDepth::Bits15, width, out); });
        break;
    case HostPixels::Rgb16:
        eachRow([&](const uint8_t* in, uint8_t* out) { highColourRow(in, HighColourDepth::Bits16, width, out); });
        break;
    case HostPixels::Bgr24:
        eachRow([&](const uint8_t* in, uint8_t* out) { rowFromBgr24(in, out, width); });
        break;
    case HostPixels::Bgr32:
        eachRow([&](const uint8_t* in, uint8_t* out) { rowFromBgr32(in, out, width); });
        break;
    }
}

void makeOpaque(uint8_t* frame, size_t frameStride, uint32_t width, uint32_t height)
{
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* out = frame + y * frameStride;
        for (uint32_t x = 0; x < width; ++x) {
            store32(out + 4 * size_t{x}, load32(out + 4 * size_t{x}) | kOpaque);
        }
    }
}

} // namespace rdp
