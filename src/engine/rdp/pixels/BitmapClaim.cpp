/*
 * Rounds each frame side up to a whole 64-pixel tile, in 64 bits so no side overflows, and bounds
 * claims by the result. Example: a 1920 x 1080 frame accepts bitmaps up to 1920 x 1088, which need
 * at most 8,355,840 bytes.
 */
#include "engine/rdp/pixels/BitmapClaim.h"

namespace rdp {
namespace {

constexpr uint64_t kTile = 64;
constexpr uint64_t kWidestPixel = 4;

uint64_t roundUpToTile(uint32_t side)
{
    return (uint64_t{side} + kTile - 1) / kTile * kTile;
}

} // namespace

bool claimFitsFrame(uint32_t width, uint32_t height, uint32_t frameWidth, uint32_t frameHeight)
{
    return width <= roundUpToTile(frameWidth) && height <= roundUpToTile(frameHeight);
}

size_t claimBoundBytes(uint32_t frameWidth, uint32_t frameHeight)
{
    return static_cast<size_t>(roundUpToTile(frameWidth) * roundUpToTile(frameHeight) * kWidestPixel);
}

} // namespace rdp
