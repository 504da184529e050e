/*
 * Collects the encoded rectangles of one frame, each with its own byte buffer. update() builds a
 * BITMAP_UPDATE that points into both vectors.
 */
#include "bitmap_frame_update.h"

#include <utility>

void BitmapFrameUpdate::add(std::vector<BYTE> bytes, UINT32 x, UINT32 y, UINT32 visibleWidth, UINT32 height,
                            UINT32 codedWidth, UINT32 bitsPerPixel)
{
    data_.push_back(std::move(bytes));
    BITMAP_DATA b{};
    b.destLeft = x;
    b.destTop = y;
    // The right and bottom edges are inclusive: x 64 with visibleWidth 60 gives destRight 123,
    // while width keeps the coded width.
    b.destRight = x + visibleWidth - 1;
    b.destBottom = y + height - 1;
    b.width = codedWidth;
    b.height = height;
    b.bitsPerPixel = bitsPerPixel;
    b.compressed = TRUE;
    rectangles_.push_back(b);
}

const BITMAP_UPDATE& BitmapFrameUpdate::update()
{
    // Filled in once all rectangles are in: their array moves as it grows.
    for (size_t i = 0; i < rectangles_.size(); ++i) {
        rectangles_[i].bitmapDataStream = data_[i].data();
        rectangles_[i].bitmapLength = static_cast<UINT32>(data_[i].size());
    }
    update_.count = update_.number = static_cast<UINT32>(rectangles_.size());
    update_.rectangles = rectangles_.data();
    return update_;
}
