// The engine-owned frame buffers: a new one is opaque, its first pixel
// aligned for SIMD but not at a page's start; the one it replaces gives its
// memory back at once but stays readable (zeros) for a reader that kept its
// address, until the next replacement; only the current frame holds memory,
// and a release gives back everything.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "address_space_cap.h"
#include "engine/rdp/pixels/FrameBuffers.h"
#include "engine/rdp/pixels/Pages.h"
#include "process_status.h"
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
    return rdp::roundedUpToPages(rdp::FrameBuffers::kFirstPixelOffset + bytes);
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

// A frame two resizes old gives back its addresses too: only the current
// frame and the one before it are mapped.
TEST(FrameBuffers, AFrameTwoResizesOldIsUnmapped)
{
    rdp::FrameBuffers frames;
    const uint8_t* first = frames.allocate(1024 * 4, 768);
    ASSERT_NE(first, nullptr);
    const uint8_t* second = frames.allocate(800 * 4, 600);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(rdptest::residentBytes(first, kSmall).has_value()) << "the frame before went at once";
    const uint8_t* third = frames.allocate(1280 * 4, 1024);
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(rdptest::residentBytes(first, kSmall).has_value()) << "a frame two resizes old is still mapped";
    EXPECT_TRUE(rdptest::residentBytes(second, 800 * 4 * 600).has_value());
    EXPECT_TRUE(rdptest::residentBytes(third, 1280 * 4 * 1024).has_value());
}

constexpr size_t kAllocatorSlack = size_t{16} << 20;

struct BoundCase {
    size_t width;
    size_t height;
    bool made;
};

// A desktop size from the host (16 bits each way) is held to 8192 x 8192
// at 4 bytes: past it, nothing is mapped and the current frame stays. The
// address space is capped well above the bound, so that a frame that is
// not refused fails to map as it would on a machine out of memory rather
// than taking 16 GiB of this one.
TEST(FrameBuffers, AFramePastTheBoundIsRefusedBeforeAnythingIsMapped)
{
    EXPECT_EQ(rdp::FrameBuffers::kMaxFrameBytes, size_t{256} << 20);
    const BoundCase cases[] = {
        {8192, 8192, true},    {8192, 8193, false}, {8193, 8192, false},  {16384, 16384, false},
        {65535, 65535, false}, {65535, 1024, true}, {65535, 1025, false}, {1, 65535, true},
    };
    const rdptest::AddressSpaceCap cap(size_t{2} << 30);
    ASSERT_TRUE(cap.held());
    for (const BoundCase& c : cases) {
        rdp::FrameBuffers frames;
        uint8_t* current = frames.allocate(1024 * 4, 768);
        ASSERT_NE(current, nullptr);
        current[0] = 0x12;
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        const size_t mappedBefore = static_cast<size_t>(rdptest::statusBytes("VmSize:"));
        const uint8_t* frame = frames.allocate(c.width * 4, c.height);
        const size_t mappedAfter = static_cast<size_t>(rdptest::statusBytes("VmSize:"));
        if (c.made) {
            EXPECT_NE(frame, nullptr) << name;
            continue;
        }
        EXPECT_EQ(frame, nullptr) << name << " was not refused";
        // What the allocator maps for itself meanwhile is far below a frame.
        EXPECT_LT(mappedAfter, mappedBefore + kAllocatorSlack) << name << " mapped " << mappedAfter - mappedBefore;
        EXPECT_EQ(frames.current(), current) << name;
        EXPECT_EQ(current[0], 0x12) << name;
    }
}

} // namespace
