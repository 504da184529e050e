// The engine-owned frame buffers: a buffer a caller holds survives the
// surface being replaced, until the connection stops; a new one is opaque.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/rdp/FrameBuffers.h"

namespace {

TEST(FrameBuffers, ReplacedBufferStaysReadableUntilReleased)
{
    rdp::FrameBuffers frames;
    uint8_t* first = frames.allocate(1024 * 4, 768);
    ASSERT_NE(first, nullptr);
    // Opaque black: B, G, R 0 and the fourth byte 0xFF, to the last pixel.
    const uint8_t opaqueBlack[4] = {0, 0, 0, 0xFF};
    EXPECT_EQ(std::memcmp(first, opaqueBlack, 4), 0);
    EXPECT_EQ(std::memcmp(first + 1024 * 4 * 768 - 4, opaqueBlack, 4), 0);
    std::memset(first, 0xAB, 1024 * 4 * 768);
    uint8_t* second = frames.allocate(1920 * 4, 1080);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(frames.current(), second);
    EXPECT_EQ(frames.retiredCount(), 1u);
    // Still the old pixels (AddressSanitizer would report a freed buffer).
    EXPECT_EQ(first[1024 * 4 * 768 - 1], 0xAB);
    frames.releaseAll();
    EXPECT_EQ(frames.current(), nullptr);
    EXPECT_EQ(frames.retiredCount(), 0u);
}

TEST(FrameBuffers, RefusesEmptyAndOverflowingSizes)
{
    rdp::FrameBuffers frames;
    EXPECT_EQ(frames.allocate(0, 768), nullptr);
    EXPECT_EQ(frames.allocate(4096, 0), nullptr);
    EXPECT_EQ(frames.allocate(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(frames.current(), nullptr);
}

} // namespace
