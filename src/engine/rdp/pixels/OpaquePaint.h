// Keeps the frame opaque from paint to paint. The window shows the frame as
// an opaque picture, and the engine's own drawing (bitmap updates, NSCodec)
// writes 0xFF into every pixel's fourth byte; FreeRDP's GDI mostly does too,
// but its raster operations work on whole pixels (BLACKNESS writes 0, an
// inverting one flips the byte). So EndPaint makes the paint's dirty
// rectangle opaque unless every dirty rectangle of the paint was marked by
// the engine's own drawing, which keeps the common paints (bitmaps,
// NSCodec) free of that pass.
//
// Threads: the connection's client thread, which receives each update and
// runs its BeginPaint, drawing and EndPaint in turn (FreeRDP's own update
// thread is off); the count is kept per thread for the window it last
// counted.
#pragma once

#include <freerdp/gdi/gdi.h>

namespace rdp {

// BeginPaint: nothing of the window counted yet.
void beginOpaquePaint(HGDI_WND hwnd);

// gdi_InvalidateRegion for a rectangle the engine drew opaque.
BOOL invalidateOpaque(HGDI_DC hdc, INT32 x, INT32 y, INT32 w, INT32 h);

// EndPaint, before the redraw is raised: the dirty rectangle made opaque
// when another writer drew in this paint.
void finishOpaquePaint(rdpGdi* gdi);

} // namespace rdp
