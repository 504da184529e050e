/*
 * Turns a Picture, a function giving each pixel's colour, into uncompressed bitmap updates for one
 * peer. solidPicture and desktopPicture make such functions. sendPicture reads the session's
 * desktop size and colour depth from its settings and walks the desktop in kTileSize squares, row
 * of tiles by row of tiles. encodeTile asks the Picture for each pixel and packs it with putPixel.
 * Each tile then goes to the connection's BitmapUpdate as an update of its own, and the walk stops
 * at the first one refused.
 */
#include "peers/fake_cloud_host_paint.h"

#include <freerdp/freerdp.h>
#include <freerdp/update.h>

#include <algorithm>

namespace fakehost {
namespace {

// Half-open rectangle: a Box from 6 to 34 covers x 6..33, so widths are right - left.
struct Box {
    int left, top, right, bottom; // right and bottom exclusive
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The depths a session may run at; anything else is sent in 16 bits, which
// every client decodes.
int sentDepth(uint32_t sessionDepth)
{
    // Any other depth, such as 8 or 15, gives 16.
    return sessionDepth == 24 || sessionDepth == 32 ? static_cast<int>(sessionDepth) : 16;
}

// 16 bits keep the top 5, 6 and 5 bits of red, green and blue, written low byte first: 0xFFFFFF
// packs to 0xFFFF. 24 and 32 bits write B, G, R, and 32 adds an 0xFF fourth byte.
void putPixel(std::vector<uint8_t>& out, uint32_t rgb, int bitsPerPixel)
{
    const uint8_t r = static_cast<uint8_t>(rgb >> 16), g = static_cast<uint8_t>(rgb >> 8),
                  b = static_cast<uint8_t>(rgb);
    if (bitsPerPixel == 16) {
        const uint16_t v = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
        return;
    }
    out.push_back(b);
    out.push_back(g);
    out.push_back(r);
    if (bitsPerPixel == 32) {
        out.push_back(0xFF);
    }
}

} // namespace

Picture solidPicture(uint32_t rgb)
{
    // Dropping the top byte keeps the colour within 0xRRGGBB, whatever the caller passed.
    rgb &= 0xFFFFFF;
    return [rgb](int, int, int, int) { return rgb; };
}

Picture desktopPicture()
{
    // The layout is worked out from the size given on each call, so it follows a reactivation to
    // another size. The tests run in this order: taskbar, window, icons, then background, so the
    // earlier shapes cover the later ones. At 1024 x 768 the taskbar starts at y 728 and the
    // window spans x 204..715 and y 96..479.
    return [](int x, int y, int width, int height) -> uint32_t {
        const int taskbarTop = height - 40;
        if (y >= taskbarTop) {
            const Box start{6, taskbarTop + 6, 34, height - 6};
            return start.contains(x, y) ? 0x3C8DDEu : 0x1E2430u;
        }
        const Box window{width / 5, height / 8, width / 5 + width / 2, height / 8 + height / 2};
        if (window.contains(x, y)) {
            // Pixels inside the window but outside this inner box form its one-pixel border.
            const Box inner{window.left + 1, window.top + 1, window.right - 1, window.bottom - 1};
            if (!inner.contains(x, y)) {
                return 0x2B4F7Au;
            }
            // The first 30 rows of the window are its title bar, with a 20 x 18 close box ending
            // 10 pixels short of the right edge.
            if (y < window.top + 30) {
                const Box close{window.right - 30, window.top + 6, window.right - 10, window.top + 24};
                return close.contains(x, y) ? 0xD9534Fu : 0x3A6EA5u;
            }
            return 0xF2F2F2u;
        }
        for (int icon = 0; icon < 3; ++icon) {
            // Three 48 x 48 icons at x 20..67, each 80 pixels below the one before.
            const Box box{20, 20 + icon * 80, 68, 68 + icon * 80};
            if (box.contains(x, y)) {
                return 0xE8C547u;
            }
        }
        return 0x2D6A9Fu;
    };
}

std::vector<uint8_t> encodeTile(const Picture& picture, int left, int top, int paddedWidth, int height,
                                int desktopWidth, int desktopHeight, int bitsPerPixel)
{
    std::vector<uint8_t> out;
    // Bytes per pixel round up from the depth: 16 gives 2, 24 gives 3, 32 gives 4.
    out.reserve(static_cast<size_t>(paddedWidth) * height * ((bitsPerPixel + 7) / 8));
    for (int row = height - 1; row >= 0; --row) {
        const int y = top + row;
        for (int column = 0; column < paddedWidth; ++column) {
            const int x = left + column;
            // Only padding columns fall outside the desktop. At width 1001 the last tile starts at
            // 960 with 41 columns, padded to 44, so three black columns are encoded and then
            // cropped by destRight.
            const bool inside = x < desktopWidth && y < desktopHeight;
            putPixel(out, inside ? picture(x, y, desktopWidth, desktopHeight) : 0u, bitsPerPixel);
        }
    }
    return out;
}

bool sendPicture(rdpContext* context, const Picture& picture)
{
    rdpSettings* settings = context->settings;
    const int width = static_cast<int>(freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth));
    const int height = static_cast<int>(freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight));
    const int depth = sentDepth(freerdp_settings_get_uint32(settings, FreeRDP_ColorDepth));
    // One tile per update keeps every update far below any client's
    // fragment limit.
    for (int top = 0; top < height; top += kTileSize) {
        for (int left = 0; left < width; left += kTileSize) {
            // Tiles at the right and bottom edges are narrower: at width 1000 the last tile starts
            // at 960 and is 40 wide.
            const int tileWidth = std::min(kTileSize, width - left);
            const int tileHeight = std::min(kTileSize, height - top);
            // Uncompressed rows are a multiple of four bytes long.
            const int paddedWidth = (tileWidth + 3) / 4 * 4;
            std::vector<uint8_t> data = encodeTile(picture, left, top, paddedWidth, tileHeight, width, height, depth);
            BITMAP_DATA tile{};
            tile.destLeft = static_cast<UINT32>(left);
            tile.destTop = static_cast<UINT32>(top);
            // The destination edges are inclusive, hence the -1. Width holds the padded count
            // while destRight holds the real edge.
            tile.destRight = static_cast<UINT32>(left + tileWidth - 1);
            tile.destBottom = static_cast<UINT32>(top + tileHeight - 1);
            tile.width = static_cast<UINT32>(paddedWidth);
            tile.height = static_cast<UINT32>(tileHeight);
            tile.bitsPerPixel = static_cast<UINT32>(depth);
            tile.bitmapLength = static_cast<UINT32>(data.size());
            // The pointer is into the local vector, which lives until this tile's update call has
            // returned.
            tile.bitmapDataStream = data.data();
            tile.compressed = FALSE;
            BITMAP_UPDATE update{};
            update.count = 1;
            update.number = 1;
            update.rectangles = &tile;
            update.skipCompression = TRUE;
            // Tiles already sent are not taken back, so a refusal can leave the client with only
            // part of the picture.
            if (!context->update->BitmapUpdate(context, &update)) {
                return false;
            }
        }
    }
    // Also true for a 0 x 0 desktop, where no tile is sent.
    return true;
}

} // namespace fakehost
