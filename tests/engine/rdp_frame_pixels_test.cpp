// The host's pixels written into the frame: the bytes FreeRDP's own copy
// (freerdp_image_copy) writes into a 4-byte B, G, R frame, every colour of
// the 16- and 15-bit depths, any size, stride and direction, and only the
// pixels asked for; the fourth byte always 0xFF. The 15- and 16-bit rows go
// through every kernel this processor runs, each held to FreeRDP's bytes.
#include <gtest/gtest.h>

#include <freerdp/codec/color.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/rdp/pixels/FramePixels.h"
#include "engine/rdp/pixels/HighColourRowKernels.h"
#include "engine/rdp/pixels/ProcessorFeatures.h"

namespace {

using rdp::HostPixels;

struct Kernel {
    const char* name;
    rdp::HighColourRowKernel convert;
};

std::vector<Kernel> highColourKernels()
{
    std::vector<Kernel> kernels{{"scalar", rdp::convertHighColourRowScalar}};
#if defined(__SSE2__)
    kernels.push_back({"SSE2", rdp::convertHighColourRowSse2});
#endif
#if defined(__x86_64__)
    if (rdp::hasAvx2()) {
        kernels.push_back({"AVX2", rdp::convertHighColourRowAvx2});
    }
#endif
    return kernels;
}

// The kernels a format's copy is tried with: each one for the 15- and
// 16-bit rows, which go through them, the default for the others.
std::vector<Kernel> kernelsFor(HostPixels pixels)
{
    if (pixels == HostPixels::Rgb15 || pixels == HostPixels::Rgb16) {
        return highColourKernels();
    }
    return {{"default", rdp::fastestHighColourRowKernel()}};
}

UINT32 freerdpFormat(HostPixels pixels)
{
    switch (pixels) {
    case HostPixels::Rgb15:
        return PIXEL_FORMAT_RGB15;
    case HostPixels::Rgb16:
        return PIXEL_FORMAT_RGB16;
    case HostPixels::Bgr24:
        return PIXEL_FORMAT_BGR24;
    case HostPixels::Bgr32:
        return PIXEL_FORMAT_BGRA32;
    }
    return 0;
}

const char* nameOf(HostPixels pixels)
{
    switch (pixels) {
    case HostPixels::Rgb15:
        return "RGB15";
    case HostPixels::Rgb16:
        return "RGB16";
    case HostPixels::Bgr24:
        return "BGR24";
    case HostPixels::Bgr32:
        return "BGRA32";
    }
    return "?";
}

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

// FreeRDP copies a 32-bit source's fourth byte along; the frame's is 0xFF.
void forceOpaque(std::vector<uint8_t>& frame, size_t stride, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    for (uint32_t row = y; row < y + h; ++row) {
        for (uint32_t col = x; col < x + w; ++col) {
            frame[row * stride + col * 4 + 3] = 0xFF;
        }
    }
}

struct Copy {
    HostPixels pixels;
    UINT32 frameFormat;
    uint32_t width;
    uint32_t height;
    uint32_t sourceX; // first pixel copied, in the source
    uint32_t sourceY;
    uint32_t frameX; // where it goes in the frame
    uint32_t frameY;
    bool bottomUp; // the source's rows from the last to the first
};

// Copies `source` both ways into two copies of one frame of random bytes,
// which must then be the same, byte for byte.
void expectSameAsFreeRdp(const Copy& c, const std::vector<uint8_t>& source, size_t sourceStride, const Kernel& kernel)
{
    SCOPED_TRACE(kernel.name);
    const uint32_t frameWidth = c.frameX + c.width + 3;
    const uint32_t frameHeight = c.frameY + c.height + 2;
    const size_t frameStride = size_t{frameWidth} * 4 + 8;
    std::vector<uint8_t> expected = randomBytes(frameStride * frameHeight, 7);
    std::vector<uint8_t> actual = expected;
    const UINT32 flags = c.bottomUp ? FREERDP_FLIP_VERTICAL : FREERDP_FLIP_NONE;
    // The flip makes FreeRDP read rows from the end of a height-high source.
    ASSERT_TRUE(freerdp_image_copy(expected.data(), c.frameFormat, frameStride, c.frameX, c.frameY, c.width, c.height,
                                   source.data(), freerdpFormat(c.pixels), sourceStride, c.sourceX, c.sourceY, nullptr,
                                   flags));
    if (c.pixels == HostPixels::Bgr32) {
        forceOpaque(expected, frameStride, c.frameX, c.frameY, c.width, c.height);
    }
    const size_t pixelBytes = rdp::bytesPerHostPixel(c.pixels);
    rdp::HostRows rows;
    rows.format = c.pixels;
    if (c.bottomUp) {
        // A flipped copy reads from the last of `height` rows upwards.
        rows.first = source.data() + (size_t{c.height} - 1) * sourceStride + c.sourceX * pixelBytes;
        rows.stride = -static_cast<ptrdiff_t>(sourceStride);
    } else {
        rows.first = source.data() + size_t{c.sourceY} * sourceStride + c.sourceX * pixelBytes;
        rows.stride = static_cast<ptrdiff_t>(sourceStride);
    }
    rdp::writeFramePixels(rows, actual.data() + size_t{c.frameY} * frameStride + size_t{c.frameX} * 4, frameStride,
                          c.width, c.height, kernel.convert);
    EXPECT_EQ(actual, expected);
}

TEST(FramePixels, EverySixteenAndFifteenBitColourAsFreeRdpWidensIt)
{
    // Every value, for 15 bits with the top bit as noise: 256 a row, all in
    // whole vector steps, and 1001 a row, so each row ends in pixels the
    // vector kernels hand on to a narrower one.
    struct Layout {
        uint32_t width, height;
    };
    for (const Layout& layout : {Layout{256, 256}, Layout{1001, 66}}) {
        const size_t pixels = size_t{layout.width} * layout.height;
        std::vector<uint8_t> every(pixels * 2);
        for (size_t i = 0; i < pixels; ++i) {
            every[2 * i] = static_cast<uint8_t>(i);
            every[2 * i + 1] = static_cast<uint8_t>(i >> 8);
        }
        for (HostPixels depth : {HostPixels::Rgb16, HostPixels::Rgb15}) {
            for (UINT32 frameFormat : {PIXEL_FORMAT_BGRX32, PIXEL_FORMAT_BGRA32}) {
                for (const Kernel& kernel : kernelsFor(depth)) {
                    SCOPED_TRACE(testing::Message() << nameOf(depth) << " " << layout.width << " a row");
                    expectSameAsFreeRdp({depth, frameFormat, layout.width, layout.height, 0, 0, 0, 0, false}, every,
                                        size_t{layout.width} * 2, kernel);
                }
            }
        }
    }
}

TEST(FramePixels, AnySizeStrideAndDirectionAsFreeRdpCopiesIt)
{
    struct Shape {
        uint32_t width, height;
        size_t padding;
        uint32_t sourceX, sourceY, frameX, frameY;
    };
    const std::vector<Shape> shapes = {
        {1, 1, 0, 0, 0, 0, 0},     // one pixel
        {1, 9, 3, 0, 2, 5, 1},     // one column
        {37, 1, 0, 3, 0, 0, 4},    // one row, odd width
        {64, 64, 0, 0, 0, 0, 0},   // a whole tile
        {63, 17, 5, 1, 1, 2, 3},   // odd width, padded rows, offsets
        {1024, 3, 0, 0, 0, 1, 0},  // a frame-wide strip
        {7, 5, 1, 9, 4, 11, 2},    // source and frame offsets both
        {129, 2, 2, 0, 0, 130, 0}, // past a vector width, shifted
    };
    int cases = 0;
    for (HostPixels pixels : {HostPixels::Rgb15, HostPixels::Rgb16, HostPixels::Bgr24, HostPixels::Bgr32}) {
        for (UINT32 frameFormat : {PIXEL_FORMAT_BGRX32, PIXEL_FORMAT_BGRA32}) {
            for (bool bottomUp : {false, true}) {
                for (const Shape& s : shapes) {
                    SCOPED_TRACE(testing::Message()
                                 << nameOf(pixels) << (bottomUp ? " bottom-up " : " ") << s.width << "x" << s.height
                                 << " from " << s.sourceX << "," << s.sourceY << " to " << s.frameX << "," << s.frameY);
                    const size_t pixelBytes = rdp::bytesPerHostPixel(pixels);
                    const size_t stride = (size_t{s.sourceX} + s.width) * pixelBytes + s.padding;
                    const std::vector<uint8_t> source = randomBytes(stride * (s.sourceY + s.height), ++cases);
                    // A bottom-up bitmap is always read from its first row.
                    const uint32_t sourceY = bottomUp ? 0 : s.sourceY;
                    const Copy c{pixels,  frameFormat, s.width,  s.height, s.sourceX,
                                 sourceY, s.frameX,    s.frameY, bottomUp};
                    for (const Kernel& kernel : kernelsFor(pixels)) {
                        expectSameAsFreeRdp(c, source, stride, kernel);
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 4 * 2 * 2 * 8);
}

// Rows sized exactly for their pixels, so a kernel that reads past its row
// shows under the address sanitizer, and guard bytes after the frame row
// that it must leave alone; every width through both vector steps and the
// tails they leave.
TEST(FramePixels, EachKernelConvertsEveryWidthWithinItsRow)
{
    constexpr uint8_t kGuard = 0xA5;
    constexpr size_t kGuardBytes = 64;
    for (HostPixels depth : {HostPixels::Rgb16, HostPixels::Rgb15}) {
        for (uint32_t width = 0; width <= 50; ++width) {
            const std::vector<uint8_t> row = randomBytes(size_t{width} * 2, width + 100);
            std::vector<uint8_t> expected(size_t{width} * 4, 0);
            if (width > 0) {
                ASSERT_TRUE(freerdp_image_copy(expected.data(), PIXEL_FORMAT_BGRX32, width * 4, 0, 0, width, 1,
                                               row.data(), freerdpFormat(depth), width * 2, 0, 0, nullptr,
                                               FREERDP_FLIP_NONE));
            }
            expected.resize(expected.size() + kGuardBytes, kGuard);
            for (const Kernel& kernel : highColourKernels()) {
                SCOPED_TRACE(testing::Message() << kernel.name << " " << nameOf(depth) << " width " << width);
                std::vector<uint8_t> out(size_t{width} * 4 + kGuardBytes, kGuard);
                const rdp::HighColourDepth bits =
                    depth == HostPixels::Rgb16 ? rdp::HighColourDepth::Bits16 : rdp::HighColourDepth::Bits15;
                kernel.convert(row.data(), bits, width, out.data());
                EXPECT_EQ(out, expected);
            }
        }
    }
}

TEST(FramePixels, TheHighColourRowsUseTheWidestKernelTheProcessorHas)
{
    const rdp::HighColourRowKernel expected =
        rdp::hasAvx2() ? rdp::convertHighColourRowAvx2 : rdp::convertHighColourRowSse2;
    EXPECT_EQ(rdp::fastestHighColourRowKernel(), expected);
}

TEST(FramePixels, MakeOpaqueSetsOnlyTheFourthBytesOfTheRectangle)
{
    const size_t stride = 10 * 4;
    std::vector<uint8_t> frame = randomBytes(stride * 6, 3);
    std::vector<uint8_t> expected = frame;
    forceOpaque(expected, stride, 2, 1, 5, 3);
    rdp::makeOpaque(frame.data() + stride + 2 * 4, stride, 5, 3);
    EXPECT_EQ(frame, expected);
}

} // namespace
