/*
 * Counts, per thread, the invalid-region entries that a paint gained through the engine's opaque
 * drawing. At EndPaint, unless those entries cover all of the window's entries, it forces the
 * fourth byte of every pixel in the window's dirty rectangle to 0xFF. The calls run in this order:
 * beginOpaquePaint, then invalidateOpaque for each engine draw, then finishOpaquePaint.
 */
#include "engine/rdp/pixels/OpaquePaint.h"

#include <freerdp/codec/color.h>
#include <freerdp/gdi/region.h>

#include <algorithm>

#include "engine/rdp/pixels/FramePixels.h"

namespace rdp {
namespace {

struct OpaqueCount {
    const void* hwnd = nullptr;
    INT32 entries = 0; // dirty rectangles of the paint the engine drew opaque
};

thread_local OpaqueCount t_count;

} // namespace

void beginOpaquePaint(HGDI_WND hwnd)
{
    t_count = OpaqueCount{hwnd, 0};
}

BOOL invalidateOpaque(HGDI_DC hdc, INT32 x, INT32 y, INT32 w, INT32 h)
{
    HGDI_WND hwnd = hdc->hwnd;
    // Only entries that gdi_InvalidateRegion adds to ninvalid are counted, taken as the difference
    // between before and after the call.
    const INT32 before = hwnd ? hwnd->ninvalid : 0;
    const BOOL done = gdi_InvalidateRegion(hdc, x, y, w, h);
    if (hwnd && hwnd->ninvalid > before) {
        if (t_count.hwnd != hwnd) {
            t_count = OpaqueCount{hwnd, 0};
        }
        t_count.entries += hwnd->ninvalid - before;
    }
    return done;
}

void finishOpaquePaint(rdpGdi* gdi)
{
    HGDI_DC hdc = gdi && gdi->primary ? gdi->primary->hdc : nullptr;
    HGDI_WND hwnd = hdc ? hdc->hwnd : nullptr;
    if (!hwnd || !hwnd->invalid || hwnd->invalid->null) {
        return;
    }
    // Three counted entries out of three skip the pass; three out of four make it run.
    const bool allOpaque = t_count.hwnd == hwnd && t_count.entries >= hwnd->ninvalid;
    t_count = OpaqueCount{};
    const auto frame = reinterpret_cast<HGDI_BITMAP>(hdc->selectedObject);
    if (allOpaque || !frame || !frame->data || GetBytesPerPixel(frame->format) != 4) {
        return;
    }
    const GDI_RGN* r = hwnd->invalid;
    const INT32 left = std::max(r->x, 0), top = std::max(r->y, 0);
    // The region is clipped to the frame, so x -10 with width 30 gives columns 0-19.
    const INT32 right = std::min(r->x + r->w, frame->width), bottom = std::min(r->y + r->h, frame->height);
    if (left >= right || top >= bottom) {
        return;
    }
    makeOpaque(frame->data + static_cast<size_t>(top) * frame->scanline + static_cast<size_t>(left) * 4,
               frame->scanline, static_cast<uint32_t>(right - left), static_cast<uint32_t>(bottom - top));
}

} // namespace rdp
