/*
 * Computes a bitmap's paint as three cuts in order. The first is to the clipping region, which
 * also moves the source by what it cuts at the left and top. The second is to the frame, and the
 * third keeps the source inside the bitmap. Missing the clip counts as a successful paint that
 * draws nothing. A source that cannot be kept inside the bitmap fails the paint.
 */
#include "engine/rdp/pixels/BitmapPlacement.h"

#include <freerdp/gdi/gdi.h>
#include <freerdp/gdi/region.h>

namespace rdp {
namespace {

// The destination and source cut to the clipping region; false when they
// do not meet (gdi_ClipCoords). The rectangle helpers are the library's own,
// so empty and inverted rectangles come out as they do there.
bool cutToClip(const FrameClip& frame, BitmapPlacement& p)
{
    GDI_RECT clip;
    if (frame.clipNull) {
        gdi_CRgnToRect(0, 0, frame.frameWidth, frame.frameHeight, &clip);
    } else {
        GDI_RGN region{};
        region.x = frame.clipX;
        region.y = frame.clipY;
        region.w = frame.clipWidth;
        region.h = frame.clipHeight;
        gdi_RgnToRect(&region, &clip);
        GDI_RECT whole;
        gdi_CRgnToRect(0, 0, frame.frameWidth, frame.frameHeight, &whole);
        // A region reaching past the frame is narrowed to it, so the clip never lets a destination
        // out of the frame.
        clip.left = clip.left < whole.left ? whole.left : clip.left;
        clip.right = clip.right > whole.right ? whole.right : clip.right;
        clip.top = clip.top < whole.top ? whole.top : clip.top;
        clip.bottom = clip.bottom > whole.bottom ? whole.bottom : clip.bottom;
    }
    GDI_RECT coords;
    gdi_CRgnToRect(p.x, p.y, p.width, p.height, &coords);
    int32_t dx = 0;
    int32_t dy = 0;
    bool draw = true;
    if (coords.right >= clip.left && coords.left <= clip.right && coords.bottom >= clip.top &&
        coords.top <= clip.bottom) {
        if (coords.left < clip.left) {
            // Example: a destination starting at -5 with the clip's left at 0 gives dx 5, so
            // copying starts 5 pixels into the bitmap.
            dx = clip.left - coords.left;
            coords.left = clip.left;
        }
        if (coords.right > clip.right) {
            coords.right = clip.right;
        }
        if (coords.top < clip.top) {
            dy = clip.top - coords.top;
            coords.top = clip.top;
        }
        if (coords.bottom > clip.bottom) {
            coords.bottom = clip.bottom;
        }
    } else {
        coords = GDI_RECT{};
        draw = false;
    }
    p.sourceX += dx;
    p.sourceY += dy;
    gdi_RectToCRgn(&coords, &p.x, &p.y, &p.width, &p.height);
    return draw;
}

// The destination cut to the frame (adjust_src_dst_coordinates).
void cutToFrame(const FrameClip& frame, BitmapPlacement& p)
{
    if (p.x < 0) {
        // x is negative here, so the source moves right by what is cut: x -3 adds 3 to sourceX and
        // takes 3 off the width.
        p.sourceX -= p.x;
        p.width += p.x;
        p.x = 0;
    }
    if (p.y < 0) {
        p.sourceY -= p.y;
        p.height += p.y;
        p.y = 0;
    }
    // Example: a frame 100 wide, x 90 and width 20 give -10, leaving width 10.
    const int32_t overX = frame.frameWidth - p.x - p.width;
    if (overX < 0) {
        p.width += overX;
    }
    const int32_t overY = frame.frameHeight - p.y - p.height;
    if (overY < 0) {
        p.height += overY;
    }
    // Anything still negative leaves an empty placement instead of a partial one.
    if (p.x < 0 || p.y < 0 || p.width < 0 || p.height < 0) {
        p.x = 0;
        p.y = 0;
        p.width = 0;
        p.height = 0;
    }
}

// The source kept inside the bitmap; false when it cannot be
// (adjust_src_coordinates).
bool keepInBitmap(const BitmapSpot& spot, BitmapPlacement& p)
{
    if (p.width < 0 || p.height < 0) {
        return false;
    }
    if (p.sourceY < 0) {
        p.sourceY = 0;
    }
    if (p.sourceX < 0) {
        p.sourceX = 0;
    }
    // Example: a 64-wide bitmap with sourceX 10 and width 60 moves sourceX back to 4. Width 70
    // would make it -6 and fail.
    if (spot.bitmapWidth < p.sourceX + p.width) {
        p.sourceX = spot.bitmapWidth - p.width;
    }
    if (spot.bitmapHeight < p.sourceY + p.height) {
        p.sourceY = spot.bitmapHeight - p.height;
    }
    return p.sourceX >= 0 && p.sourceY >= 0;
}

} // namespace

BitmapPlacement placeBitmap(const FrameClip& clip, const BitmapSpot& spot)
{
    BitmapPlacement p;
    p.x = spot.left;
    p.y = spot.top;
    // Unsigned, as the GDI computes them: an edge left of the start wraps.
    p.width = static_cast<int32_t>(uint32_t{spot.right} - spot.left + 1u);
    p.height = static_cast<int32_t>(uint32_t{spot.bottom} - spot.top + 1u);
    if (!cutToClip(clip, p)) {
        // Outside the clip still counts as painted, with drawn left false.
        p.painted = true;
        return p;
    }
    cutToFrame(clip, p);
    if (!keepInBitmap(spot, p)) {
        return BitmapPlacement{};
    }
    p.painted = true;
    p.drawn = true;
    return p;
}

} // namespace rdp
