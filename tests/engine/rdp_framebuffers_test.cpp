// The engine-owned frame buffers: a new one is opaque, its first pixel
// aligned for SIMD but not at a page's start; the one it replaces gives its
// memory back at once but stays readable (zeros) for a reader that kept its
// address, until the next replacement; only the current frame holds memory,
// and a release gives back everything.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/rdp/FrameBuffers.h"
#include "engine/rdp/Pages.h"
#include "resident_pages.h"

namespace {

constexpr size_t kSmall = 1024 * 4 * 768;

size_t held()
{
    return rdp::FrameBuffers::heldBytesInProcess();
}

// The memory a frame of `bytes` holds: the whole pages of its mapping, which
// has its pixels start past the mapping's first bytes.
size_t mapped(size_t bytes)
{
    return rdp::pagesAbove(rdp::FrameBuffers::kFirstPixelOffset + bytes);
}

TEST(FrameBuffers, NewFrameIsOpaqueBlackToItsLastPixel)
{
    rdp::FrameBuffers frames;
    // Neither side a multiple of a page's pixels.
    const uint8_t* frame = frames.allocate(1001 * 4, 703);
    ASSERT_NE(frame, nullptr);
    const uint8_t opaqueBlack[4] = {0, 0, 0, 0xFF};
    for (size_t at : {size_t{0}, size_t{1001 * 4 * 351}, size_t{1001 * 4 * 703 - 4}}) {
        EXPECT_EQ(std::memcmp(frame + at, opaqueBlack, 4), 0) << "at byte " << at;
    }
}

// The window copies a frame into Qt's backing store, which starts on a page:
// a frame at the same place in its page would alias it, and FreeRDP's SIMD
// primitives want 16 bytes (the engine's AVX2 kernels 32). So every frame,
// the first and each after a resize, starts 64-aligned and off the page.
TEST(FrameBuffers, FirstPixelIsAlignedForSimdButNotAtAPageStart)
{
    rdp::FrameBuffers frames;
    for (const auto& [width, height] : {std::pair<size_t, size_t>{1920, 1080}, {1001, 703}, {1024, 768}}) {
        const auto first = reinterpret_cast<uintptr_t>(frames.allocate(width * 4, height));
        ASSERT_NE(first, uintptr_t{0});
        EXPECT_EQ(first % 64, 0u) << width << "x" << height;
        EXPECT_NE(first % rdp::pageBytes(), 0u) << width << "x" << height << " starts at a page";
    }
}

TEST(FrameBuffers, ReplacedFrameReadsZerosAndHoldsNoMemoryUntilTheNextReplacement)
{
    rdp::FrameBuffers frames;
    const size_t before = held();
    uint8_t* first = frames.allocate(1024 * 4, 768);
    ASSERT_NE(first, nullptr);
    std::memset(first, 0xAB, kSmall);
    EXPECT_EQ(held() - before, mapped(kSmall));

    uint8_t* second = frames.allocate(1920 * 4, 1080);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(frames.current(), second);
    EXPECT_EQ(held() - before, mapped(1920 * 4 * 1080));
    // Still mapped, none of it resident (checked before reading maps any).
    EXPECT_EQ(rdptest::residentBytes(first, kSmall), size_t{0});
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[kSmall - 1], 0);

    uint8_t* third = frames.allocate(1024 * 4, 768);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(rdptest::residentBytes(second, 1920 * 4 * 1080), size_t{0});
    EXPECT_EQ(held() - before, mapped(kSmall));
}

// A session that went to 8192 x 8192 and back holds one 1024 x 768 frame.
TEST(FrameBuffers, LargeFrameGoesBackWholeWhenTheSessionShrinksAgain)
{
    rdp::FrameBuffers frames;
    const size_t before = held();
    ASSERT_NE(frames.allocate(1024 * 4, 768), nullptr);
    const uint8_t* large = frames.allocate(8192 * 4, 8192);
    ASSERT_NE(large, nullptr);
    const uint8_t* small = frames.allocate(1024 * 4, 768);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(rdptest::residentBytes(large, size_t{8192} * 4 * 8192), size_t{0});
    EXPECT_EQ(rdptest::residentBytes(small, kSmall), mapped(kSmall));
    EXPECT_EQ(held() - before, mapped(kSmall));
}

TEST(FrameBuffers, ReleaseGivesBackEveryFrame)
{
    const size_t before = held();
    rdp::FrameBuffers frames;
    ASSERT_NE(frames.allocate(1024 * 4, 768), nullptr);
    ASSERT_NE(frames.allocate(800 * 4, 600), nullptr);
    frames.releaseAll();
    EXPECT_EQ(frames.current(), nullptr);
    EXPECT_EQ(held(), before);
    // Allocating again after a release starts afresh.
    EXPECT_NE(frames.allocate(640 * 4, 480), nullptr);
}

TEST(FrameBuffers, RefusesEmptyAndOverflowingSizesAndKeepsTheCurrentFrame)
{
    rdp::FrameBuffers frames;
    EXPECT_EQ(frames.allocate(0, 768), nullptr);
    EXPECT_EQ(frames.allocate(4096, 0), nullptr);
    EXPECT_EQ(frames.allocate(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(frames.current(), nullptr);
    uint8_t* frame = frames.allocate(1024 * 4, 768);
    ASSERT_NE(frame, nullptr);
    frame[0] = 0x12;
    EXPECT_EQ(frames.allocate(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(frames.allocate(SIZE_MAX / 4096 * 4096, 1), nullptr);
    EXPECT_EQ(frames.current(), frame);
    EXPECT_EQ(frame[0], 0x12);
}

} // namespace
