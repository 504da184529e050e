// Where a bitmap update's rectangle lands in the frame, cut as FreeRDP's
// GDI cuts it when it paints a decoded bitmap (gdi_Bitmap_Paint, a
// source copy through gdi_BitBlt): the destination is the rectangle from
// its left, top to its right, bottom edge (both inclusive, as the host sends
// them), cut to the frame and to the frame's clipping region; the source is
// the bitmap from its origin, moved by what was cut off at the left and top,
// and moved back into the bitmap where the destination runs past its right
// or bottom edge. A destination wider or higher than the bitmap itself
// fails the paint, and with it the rest of the update, as in the GDI.
//
// Threads: none of its own; a call touches only its arguments.
#pragma once

#include <cstdint>

namespace rdp {

// The frame and its clipping region (a null region clips to the frame).
struct FrameClip {
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    bool clipNull = true;
    int32_t clipX = 0;
    int32_t clipY = 0;
    int32_t clipWidth = 0;
    int32_t clipHeight = 0;
};

// The rectangle the host names for the bitmap and the bitmap's own size.
struct BitmapSpot {
    uint16_t left = 0;
    uint16_t top = 0;
    uint16_t right = 0;
    uint16_t bottom = 0;
    int32_t bitmapWidth = 0;
    int32_t bitmapHeight = 0;
};

struct BitmapPlacement {
    bool painted = false; // false: the paint fails
    bool drawn = false;   // false: nothing of it lies in the clip
    int32_t x = 0;        // destination in the frame; also the dirty rectangle
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t sourceX = 0; // the first pixel copied, in the bitmap
    int32_t sourceY = 0;
};

BitmapPlacement placeBitmap(const FrameClip& clip, const BitmapSpot& spot);

} // namespace rdp
