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
// A bitmap is refused before anything is sized from its claim when it is
// larger than the frame allows (BitmapClaim) or, planar, larger than
// FreeRDP's planar decoder was made for. Compressed bitmaps are decoded
// into the session's scratch (DecodeScratch), kept from bitmap to bitmap up
// to the frame's bound and not cleared first (the decoder writes all of
// it), whether the bitmap is then drawn, clipped away or refused. No allocation
// failure or exception leaves the handler: the update is refused with one
// log line, as FreeRDP's own handler refuses one it has no memory for.
//
// Threads: the handler runs on the connection's client thread, inside
// BeginPaint/EndPaint like every GDI handler (the engine turns FreeRDP's
// asynchronous update thread off); install on the thread that makes the
// GDI, once it exists, on a context that links a decode scratch
// (EngineContext; without one a compressed bitmap is refused).
#pragma once

#include <freerdp/freerdp.h>

namespace rdp {

// Puts the engine's BitmapUpdate handler in place of the GDI's; call once
// the GDI exists (gdi_init registers its own handler). The handler returns
// false, as the GDI's, when a rectangle is refused, does not decode or does
// not fit its bitmap; the rectangles after it are then not drawn.
void installBitmapUpdate(rdpContext* context);

} // namespace rdp
