// Bitmap updates drawn into the frame by the engine. FreeRDP's GDI decodes
// each rectangle into a bitmap in the frame's format, and for the depths a
// host sends at 16 bits a pixel its decoder gets there through the generic,
// per-pixel freerdp_image_copy: nearly half of a session's processor time.
// Here FreeRDP still decodes each rectangle (interleaved RLE, planar), but
// in the host's own depth, where its copy is a plain row copy, and the
// engine writes the pixels into the frame itself (FramePixels), where
// FreeRDP's GDI would put them (BitmapPlacement), marking the same dirty
// rectangle. Uncompressed bitmaps go straight from the update into the
// frame. What this does not know (8 bits a pixel with its palette, other
// depths, frames in another format) is drawn by the GDI's own handler.
//
// The frame gets the GDI's bytes, with the fourth byte of every pixel 0xFF
// (FreeRDP would copy a 32-bit bitmap's fourth byte along).
//
// Threads: the handler runs on the connection's update thread inside
// BeginPaint/EndPaint, like every GDI handler; install on the thread that
// makes the GDI, once it exists.
#pragma once

#include <freerdp/freerdp.h>

namespace rdp {

// Puts the engine's BitmapUpdate handler in place of the GDI's; call once
// the GDI exists (gdi_init registers its own handler).
void installBitmapUpdate(rdpContext* context);

// The handler. False, as the GDI's, when a rectangle does not decode or does
// not fit its bitmap; the rectangles after it are then not drawn.
BOOL drawBitmapUpdate(rdpContext* context, const BITMAP_UPDATE* update);

} // namespace rdp
