#include "engine/rdp/session/Paint.h"

#include <freerdp/codec/color.h>
#include <freerdp/error.h>
#include <freerdp/gdi/gdi.h>

#include "engine/core/CalvoraRdp.h"
#include "engine/core/CallbackGuard.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/core/ClientEvents.h"
#include "engine/rdp/EngineContext.h"
#include "engine/rdp/RdpLog.h"
#include "engine/rdp/session/RdpSession.h"
#include "engine/rdp/pixels/BitmapUpdate.h"
#include "engine/rdp/pixels/OpaquePaint.h"
#include "engine/rdp/pixels/SurfaceBits.h"
#include "engine/rdp/ThreadCpuCost.h"

namespace rdp {
namespace {

constexpr UINT32 kFrameFormat = PIXEL_FORMAT_BGRX32;

// A row of the frame in bytes, formed in 64 bits: the width is the host's.
size_t rowBytes(UINT32 width)
{
    return size_t{width} * GetBytesPerPixel(kFrameFormat);
}

int32_t scaled(int32_t value, int32_t to, int32_t from)
{
    return static_cast<int32_t>(static_cast<int64_t>(value) * to / from);
}

void leavePaintLock(RdpSession* session)
{
    if (session && session->paintHeld > 0) {
        --session->paintHeld;
        leaveLock(g_synclock_upd);
    }
}

// Gives the GDI a new engine-owned surface of the settings' desktop size.
BOOL resizeSurface(rdpContext* context, RdpSession* session)
{
    rdpGdi* gdi = context->gdi;
    const UINT32 width = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopWidth);
    const UINT32 height = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopHeight);
    if (gdi->width == static_cast<INT32>(width) && gdi->height == static_cast<INT32>(height)) {
        return TRUE;
    }
    const size_t stride = rowBytes(width);
    uint8_t* buffer = session->frames.allocate(stride, height);
    if (!buffer) {
        return FALSE;
    }
    // A frame that was made is within its bound, and so is its row.
    return gdi_resize_ex(gdi, width, height, static_cast<UINT32>(stride), kFrameFormat, buffer, nullptr);
}

// The frame's redraw event; the paint lock is left by the caller.
BOOL endPaint(rdpContext* context, RdpSession* session)
{
    if (!session || !context->gdi || !context->gdi->primary) {
        return FALSE;
    }
    HGDI_WND hwnd = context->gdi->primary->hdc->hwnd;
    if (hwnd->invalid->null) {
        return TRUE;
    }
    finishOpaquePaint(context->gdi);
    RdpClientObject* record = session->record;
    const rdpSettings* settings = context->settings;
    const RedrawRect r = redrawRectFor(
        hwnd->invalid->x, hwnd->invalid->y, hwnd->invalid->w, hwnd->invalid->h, record->ClientWidth.load(),
        record->ClientHeight.load(), static_cast<int32_t>(freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth)),
        static_cast<int32_t>(freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight)),
        freerdp_settings_get_bool(settings, FreeRDP_SmartSizing));
    // The first four as the event has always carried them (scaled to the
    // caller's view, which is 0 x 0 until the host logon); then the region
    // in frame pixels, which a view that repaints only what changed needs.
    int32_t data[8] = {
        r.x, r.y, r.width, r.height, hwnd->invalid->x, hwnd->invalid->y, hwnd->invalid->w, hwnd->invalid->h};
    CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_REDRAW_ACTION, 0, 0, nullptr, 0, data);
    hwnd->ninvalid = 0;
    return TRUE;
}

// A new surface of the settings' size under the update lock, then its event.
BOOL desktopResize(rdpContext* context, RdpSession* session)
{
    // A server that settles on another desktop size than the one asked for
    // says so during the capability exchange, before post-connect has made
    // the frame buffer; post-connect makes it at the settled size.
    if (!context->gdi) {
        return TRUE;
    }
    CriticalSectionGuard guard(g_synclock_upd);
    if (!resizeSurface(context, session)) {
        return FALSE;
    }
    session->decodeScratch.fitFrame(context->gdi->width, context->gdi->height);
    CalvoraRdpMsgEventHandleCallback(session->record, EVENT_HANDLE_REDRAW_DESKTOP_RESIZE, 0, 0, nullptr, 0, nullptr);
    return TRUE;
}

} // namespace

RedrawRect redrawRectFor(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cw, int32_t ch, int32_t dw, int32_t dh,
                         bool smartSizing)
{
    // A desktop of size 0 never reaches a running session; unscaled then.
    if (!smartSizing || (cw == dw && ch == dh) || dw <= 0 || dh <= 0) {
        return {x - 1, y - 1, w + 1, h + 1};
    }
    return {scaled(x, cw, dw) - 1, scaled(y, ch, dh) - 1, scaled(w, cw, dw) + 1, scaled(h, ch, dh) + 1};
}

BOOL client_view_default_begin_paint(rdpContext* context)
{
    RdpSession* session = sessionOfContext(context);
    ThreadCpuCost cost(session ? &session->paintHandlerNanos : nullptr);
    if (!session || !context->gdi || !context->gdi->primary) {
        return FALSE;
    }
    enterLock(g_synclock_upd);
    ++session->paintHeld;
    HGDI_WND hwnd = context->gdi->primary->hdc->hwnd;
    hwnd->invalid->null = TRUE;
    hwnd->ninvalid = 0;
    beginOpaquePaint(hwnd);
    return TRUE;
}

BOOL client_view_default_end_paint(rdpContext* context)
{
    RdpSession* session = sessionOfContext(context);
    ThreadCpuCost cost(session ? &session->paintHandlerNanos : nullptr);
    // Nothing here throws: the one call that can, the listener's, has a
    // guard of its own.
    const BOOL ended = endPaint(context, session);
    // FreeRDP calls EndPaint even when BeginPaint failed: leave the lock only
    // when this connection holds it, on every road out of the frame.
    leavePaintLock(session);
    return ended;
}

BOOL client_view_default_desktop_resize(rdpContext* context)
{
    RdpSession* session = sessionOfContext(context);
    if (!session) {
        return FALSE;
    }
    return guardCallback("DesktopResize", FALSE, [&] { return desktopResize(context, session); });
}

BOOL initFrameBuffer(freerdp* instance)
{
    rdpContext* context = instance->context;
    RdpSession* session = sessionOfContext(context);
    if (!session) {
        return FALSE;
    }
    const UINT32 width = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopWidth);
    const UINT32 height = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopHeight);
    const size_t stride = rowBytes(width);
    uint8_t* buffer = nullptr;
    {
        CriticalSectionGuard guard(g_synclock_upd);
        buffer = session->frames.allocate(stride, height);
        if (buffer && gdi_init_ex(instance, kFrameFormat, static_cast<UINT32>(stride), buffer, nullptr)) {
            installSurfaceBits(context);
            installBitmapUpdate(context);
            return TRUE;
        }
    }
    WLog_ERR(RDP_CLIENT_TAG, "gdi_init failed");
    if (!buffer) {
        // No frame for the host's desktop (past the bound, or no memory):
        // the session ends as one the host closed, as a reactivation to
        // such a size does, so that the user hears of it now rather than at
        // the connect time-out. Outside the update lock: the error's
        // listener may start the log-off.
        freerdp_set_error_info(context->rdp, ERRINFO_PEER_DISCONNECTED);
    }
    return FALSE;
}

bool requestWholeScreen(rdpContext* context)
{
    rdpUpdate* update = context->update;
    const UINT32 width = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopWidth);
    const UINT32 height = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopHeight);
    const RECTANGLE_16 whole{0, 0, static_cast<UINT16>(width), static_cast<UINT16>(height)};
    if (!update || !update->SuppressOutput || !update->SuppressOutput(context, TRUE, &whole)) {
        WLog_WARN(RDP_CLIENT_TAG, "could not ask the host for its whole screen");
        return false;
    }
    return true;
}

void releaseGdi(rdpContext* context)
{
    CriticalSectionGuard guard(g_synclock_upd);
    if (context->gdi) {
        gdi_free(context->instance);
    }
}

} // namespace rdp
