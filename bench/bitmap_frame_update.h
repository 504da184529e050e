// A whole frame as a host sends it in one bitmap update: compressed
// rectangles, each with the bytes it points at, for a benchmark to draw
// through a bitmap handler again and again.
//
// Threads: one owner thread. Lifetime: update() points into this object; it
// holds while the object lives and nothing more is added.
#pragma once

#include <freerdp/freerdp.h>

#include <cstddef>
#include <vector>

class BitmapFrameUpdate {
public:
    // The rectangle at (x, y) that shows visibleWidth x height pixels of the
    // frame, encoded in bytes codedWidth wide (a coding may round widths up).
    void add(std::vector<BYTE> bytes, UINT32 x, UINT32 y, UINT32 visibleWidth, UINT32 height, UINT32 codedWidth,
             UINT32 bitsPerPixel);
    std::size_t rectangles() const { return rectangles_.size(); }
    const BITMAP_UPDATE& update();

private:
    std::vector<std::vector<BYTE>> data_;
    std::vector<BITMAP_DATA> rectangles_;
    BITMAP_UPDATE update_{};
};
