// What the fake cloud host shows: pictures of a desktop, and their sending
// as uncompressed bitmap updates at the session's colour depth. The pictures
// and the tile encoding are pure (any thread); sendPicture writes to the
// peer's connection, so only the peer's own thread calls it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct rdp_context;

namespace fakehost {

// The colour (0xRRGGBB) of the pixel at x, y of a desktop of width x height.
using Picture = std::function<uint32_t(int x, int y, int width, int height)>;

Picture solidPicture(uint32_t rgb);
// A desktop to look at: a blue background with a few icons, one window with
// its title bar, and a task bar along the bottom with a start button.
Picture desktopPicture();

// Bitmap tiles are at most this wide and high.
constexpr int kTileSize = 64;

// One tile of the picture as the bitmap data of an uncompressed update:
// rows bottom-up, pixels little-endian in 16 (5-6-5), 24 or 32 bits
// (B, G, R[, A]); `paddedWidth` columns, those beyond the desktop black.
std::vector<uint8_t> encodeTile(const Picture& picture, int left, int top, int paddedWidth, int height,
                                int desktopWidth, int desktopHeight, int bitsPerPixel);

// Sends the whole desktop of the peer's session; false when the connection
// refused an update.
bool sendPicture(rdp_context* context, const Picture& picture);

} // namespace fakehost
