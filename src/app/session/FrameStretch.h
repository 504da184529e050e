// The smooth stretch of the host's frame to the session window: bilinear,
// as QPainter's smooth image transform is (window pixel centres mapped onto
// the frame, its edges clamped), at a fraction of its cost. It runs in two
// passes so that the frame is read in one pass of copy speed: readRows
// blends the two frame rows under each window row (a copy where a window
// row falls on a frame row); finish blends the two columns under each
// window column, after the frame's lock is let go. A window as wide as the
// frame (shorter by a title bar) needs no second pass. Weights are worked
// out once per row and column, and each window pixel from the frame's own
// geometry, so a partial stretch shows the same pixels as a whole one.
//
// Threads: one at a time; the frame is read only inside readRows. The
// images it returns live until its next readRows (a caller's image, as long
// as the caller keeps it).
#pragma once

#include "app/session/RemoteViewMapping.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <vector>

class FrameStretch {
public:
    // The first pass over windowRect (window pixels) of frame (32 bits per
    // pixel) stretched by scale. Nothing to finish while the scale is
    // invalid or the rectangle or frame empty. With `into`, an image of
    // windowRect's size and 32 bits per pixel (a view of the window's own
    // pixels), the window pixels are written there instead of into an
    // image of the stretch's own, which would then be copied once more;
    // it must live until finish.
    void readRows(const QImage& frame, const ViewScale& scale, const QRect& windowRect, QImage* into = nullptr);
    // The window pixels of the last readRows (its windowRect's size): the
    // image it was given, or one of its own; null when there was nothing
    // to stretch.
    const QImage& finish();
    // Lets go of the images of its own, for as long as the window shows the
    // frame 1:1: a window is often painted once at another size before it
    // takes the frame's, and those rows would otherwise stay for the
    // session. The next readRows makes them again.
    void release();

    // One output pixel's two neighbours on an axis and the second one's
    // weight in 1/256.
    struct Tap {
        int first = 0;
        int second = 0;
        uint32_t weight = 0;
    };

private:
    QImage rows;              // the window's rows over the frame columns the columns read
    QImage target;            // the window pixels, when columns need blending
    QImage* output = nullptr; // the caller's image of the last readRows
    std::vector<Tap> columns; // indices into a row of rows
    bool columnsAreCopies = false;
    bool pending = false;
};
