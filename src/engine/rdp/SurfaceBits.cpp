#include "engine/rdp/SurfaceBits.h"

#include <freerdp/codec/nsc.h>
#include <freerdp/constants.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/gdi/region.h>

#include <algorithm>
#include <atomic>

#include "engine/rdp/RdpLog.h"

namespace rdp {
namespace {

// The GDI's own handler, the same function for every connection.
std::atomic<pSurfaceBits> g_librarySurfaceBits{nullptr};

// The command's rectangle on the surface, cut to its bitmap; false when it
// does not lie on the surface (the checks of the GDI's handler).
bool commandRectangle(const rdpGdi* gdi, const SURFACE_BITS_COMMAND* cmd, RECTANGLE_16* out)
{
    const UINT32 width = static_cast<UINT32>(gdi->width);
    const UINT32 height = static_cast<UINT32>(gdi->height);
    if (cmd->destLeft > cmd->destRight || cmd->destRight > width || cmd->destRight > UINT16_MAX)
        return false;
    if (cmd->destTop > cmd->destBottom || cmd->destBottom > height || cmd->destBottom > UINT16_MAX)
        return false;
    out->left = static_cast<UINT16>(cmd->destLeft);
    out->top = static_cast<UINT16>(cmd->destTop);
    out->right = static_cast<UINT16>(std::min<UINT32>(cmd->destRight, cmd->destLeft + cmd->bmp.width));
    out->bottom = static_cast<UINT16>(std::min<UINT32>(cmd->destBottom, cmd->destTop + cmd->bmp.height));
    return true;
}

BOOL drawNsc(rdpContext* context, const SURFACE_BITS_COMMAND* cmd)
{
    rdpGdi* gdi = context->gdi;
    RECTANGLE_16 r{};
    if (!commandRectangle(gdi, cmd, &r))
        return FALSE;
    // The limits are the rectangle's right and bottom edges: the bitmap is
    // copied to exactly the rectangle, never beyond it.
    if (!nsc_process_message(context->codecs->nsc, cmd->bmp.bpp, cmd->bmp.width, cmd->bmp.height, cmd->bmp.bitmapData,
                             cmd->bmp.bitmapDataLength, gdi->primary_buffer, gdi->dstFormat, gdi->stride, r.left, r.top,
                             r.right, r.bottom, FREERDP_FLIP_VERTICAL)) {
        WLog_ERR(RDP_CLIENT_TAG, "Failed to process NSCodec message (%ux%u at %u,%u, %u bytes)", cmd->bmp.width,
                 cmd->bmp.height, r.left, r.top, cmd->bmp.bitmapDataLength);
        return FALSE;
    }
    if (r.right == r.left || r.bottom == r.top)
        return TRUE;
    return gdi_InvalidateRegion(gdi->primary->hdc, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

} // namespace

void installSurfaceBits(rdpContext* context)
{
    rdpUpdate* update = context->update;
    if (!update || update->SurfaceBits == drawSurfaceBits)
        return;
    if (update->SurfaceBits)
        g_librarySurfaceBits.store(update->SurfaceBits);
    update->SurfaceBits = drawSurfaceBits;
}

BOOL drawSurfaceBits(rdpContext* context, const SURFACE_BITS_COMMAND* cmd)
{
    if (!context || !cmd || !context->gdi || !context->gdi->primary || !context->codecs)
        return FALSE;
    if (cmd->bmp.codecID == RDP_CODEC_ID_NSCODEC)
        return drawNsc(context, cmd);
    const pSurfaceBits library = g_librarySurfaceBits.load();
    return library ? library(context, cmd) : FALSE;
}

} // namespace rdp
