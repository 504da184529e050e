#include "engine/rdp/pixels/SurfaceBits.h"

#include <freerdp/codec/color.h>
#include <freerdp/constants.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/gdi/region.h>

#include <algorithm>
#include <atomic>

#include "engine/core/CallbackGuard.h"
#include "engine/rdp/RdpLog.h"
#include "engine/rdp/pixels/BitmapClaim.h"
#include "engine/rdp/pixels/FramePixels.h"
#include "engine/rdp/pixels/NscDecoding.h"
#include "engine/rdp/pixels/NscOpacity.h"
#include "engine/rdp/pixels/OpaquePaint.h"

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
    if (cmd->destLeft > cmd->destRight || cmd->destRight > width || cmd->destRight > UINT16_MAX) {
        return false;
    }
    if (cmd->destTop > cmd->destBottom || cmd->destBottom > height || cmd->destBottom > UINT16_MAX) {
        return false;
    }
    out->left = static_cast<UINT16>(cmd->destLeft);
    out->top = static_cast<UINT16>(cmd->destTop);
    out->right = static_cast<UINT16>(std::min<UINT32>(cmd->destRight, cmd->destLeft + cmd->bmp.width));
    out->bottom = static_cast<UINT16>(std::min<UINT32>(cmd->destBottom, cmd->destTop + cmd->bmp.height));
    return true;
}

// The bitmap's bits per pixel say nothing of how it decodes, but the
// library refuses depths it does not know.
bool knownDepth(UINT32 bpp)
{
    return bpp == 32 || bpp == 24 || bpp == 16 || bpp == 8 || bpp == 4;
}

BOOL drawNsc(rdpContext* context, const SURFACE_BITS_COMMAND* cmd)
{
    rdpGdi* gdi = context->gdi;
    RECTANGLE_16 r{};
    if (!commandRectangle(gdi, cmd, &r)) {
        return FALSE;
    }
    // Decoding walks every row of the claimed bitmap, drawn or not.
    if (!claimFitsFrame(cmd->bmp.width, cmd->bmp.height, static_cast<UINT32>(gdi->width),
                        static_cast<UINT32>(gdi->height))) {
        WLog_WARN(RDP_CLIENT_TAG, "NSCodec bitmap of %ux%u refused: larger than the %dx%d frame allows", cmd->bmp.width,
                  cmd->bmp.height, gdi->width, gdi->height);
        return FALSE;
    }
    // The engine's frames are BGRX; the decoder writes 4-byte B, G, R, A.
    const bool fourByteBgr = gdi->dstFormat == PIXEL_FORMAT_BGRX32 || gdi->dstFormat == PIXEL_FORMAT_BGRA32;
    const NscTarget target{gdi->primary_buffer + static_cast<size_t>(r.top) * gdi->stride + size_t{r.left} * 4,
                           gdi->stride, static_cast<uint32_t>(r.right - r.left),
                           static_cast<uint32_t>(r.bottom - r.top)};
    const bool drawn =
        fourByteBgr && knownDepth(cmd->bmp.bpp) &&
        decodeNscBitmap(cmd->bmp.bitmapData, cmd->bmp.bitmapDataLength, cmd->bmp.width, cmd->bmp.height, target);
    if (!drawn) {
        WLog_ERR(RDP_CLIENT_TAG, "Failed to process NSCodec message (%ux%u at %u,%u, %u bytes)", cmd->bmp.width,
                 cmd->bmp.height, r.left, r.top, cmd->bmp.bitmapDataLength);
        return FALSE;
    }
    // The frame is shown opaque; most hosts send an opaque alpha plane.
    if (!nscAlphaIsOpaque(cmd->bmp.bitmapData, cmd->bmp.bitmapDataLength, cmd->bmp.width, cmd->bmp.height)) {
        makeOpaque(target.pixels, target.stride, target.width, target.height);
    }
    if (r.right == r.left || r.bottom == r.top) {
        return TRUE;
    }
    return invalidateOpaque(gdi->primary->hdc, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// FreeRDP calls this from C: nothing may be thrown through it.
BOOL drawSurfaceBits(rdpContext* context, const SURFACE_BITS_COMMAND* cmd)
{
    if (!context || !cmd || !context->gdi || !context->gdi->primary || !context->codecs) {
        return FALSE;
    }
    if (cmd->bmp.codecID != RDP_CODEC_ID_NSCODEC) {
        const pSurfaceBits library = g_librarySurfaceBits.load();
        return library ? library(context, cmd) : FALSE;
    }
    return guardCallback("SurfaceBits", FALSE, [&] { return drawNsc(context, cmd); });
}

} // namespace

void installSurfaceBits(rdpContext* context)
{
    rdpUpdate* update = context->update;
    if (!update || update->SurfaceBits == drawSurfaceBits) {
        return;
    }
    if (update->SurfaceBits) {
        g_librarySurfaceBits.store(update->SurfaceBits);
    }
    update->SurfaceBits = drawSurfaceBits;
}

} // namespace rdp
