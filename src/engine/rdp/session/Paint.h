// The update handlers: every painted frame raises one redraw event with the
// bounding rectangle of what was drawn, scaled to the caller's view, followed
// by the same rectangle in frame pixels (eight int32 in all), and all
// drawing of all connections runs under the process-wide update lock.
#pragma once

#include <freerdp/freerdp.h>

#include <cstdint>

namespace rdp {

struct RedrawRect {
    int32_t x, y, width, height;
};

// The redraw rectangle for an invalid region {x, y, w, h} in desktop pixels:
// left and top move out by one pixel, width and height grow by one, and with
// smart sizing and a view (cw x ch) unlike the desktop (dw x dh) everything
// is scaled first, each product formed before its truncating division.
RedrawRect redrawRectFor(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cw, int32_t ch, int32_t dw, int32_t dh,
                         bool smartSizing);

// FreeRDP 2.11 brackets every update PDU with BeginPaint/EndPaint under the
// connection's own update->mux; these take g_synclock_upd inside that.
BOOL client_view_default_begin_paint(rdpContext* context);
BOOL client_view_default_end_paint(rdpContext* context);
BOOL client_view_default_desktop_resize(rdpContext* context);

// Creates the software GDI on an engine-owned frame buffer (post-connect).
BOOL initFrameBuffer(freerdp* instance);
// Asks the host for its whole screen, as a client does when its window
// appears: Suppress Output with updates allowed over the whole desktop.
// Called on the client thread once the connection is active.
bool requestWholeScreen(rdpContext* context);
// Ends the GDI at disconnect; the engine's buffers stay until the stop.
void releaseGdi(rdpContext* context);

} // namespace rdp
