/*
 * Replaces the GDI's bitmap-update handler with one that decodes each rectangle in the host's own
 * depth and writes it into the frame itself. Rectangles it cannot draw go to the saved library
 * handler one at a time. drawBitmapUpdate checks its arguments and guards the call, and
 * drawRectangles checks each claim against the frame before choosing a path. drawRectangle decodes
 * the rectangle, places it with the GDI's clip, converts its pixels and marks the dirty area. The
 * saved handler is process-wide state set by installBitmapUpdate.
 */
#include "engine/rdp/pixels/BitmapUpdate.h"

#include <freerdp/codec/color.h>
#include <freerdp/codec/interleaved.h>
#include <freerdp/codec/planar.h>
#include <freerdp/codecs.h>
#include <freerdp/gdi/gdi.h>

#include <atomic>

#include "engine/core/CallbackGuard.h"
#include "engine/rdp/EngineContext.h"
#include "engine/rdp/RdpLog.h"
#include "engine/rdp/pixels/BitmapClaim.h"
#include "engine/rdp/pixels/BitmapPlacement.h"
#include "engine/rdp/pixels/DecodeScratch.h"
#include "engine/rdp/pixels/FramePixels.h"
#include "engine/rdp/pixels/OpaquePaint.h"

namespace rdp {
namespace {

// The GDI's own handler, the same function for every connection.
std::atomic<pBitmapUpdate> g_libraryBitmapUpdate{nullptr};

// known is false only for bits-per-pixel values other than 15, 16, 24 and 32. pixels tells the
// frame writer how the decoded rows lie, and format tells FreeRDP's decoders what to write.
struct Depth {
    bool known = false;
    HostPixels pixels = HostPixels::Rgb16;
    UINT32 format = 0; // FreeRDP's name of the same layout
};

// The depths drawn here, as FreeRDP names them for each bits-per-pixel
// value (gdi_get_pixel_format; a planar bitmap decodes to the frame's own).
Depth depthOf(const BITMAP_DATA& bitmap, UINT32 frameFormat)
{
    switch (bitmap.bitsPerPixel) {
    case 15:
        return {true, HostPixels::Rgb15, PIXEL_FORMAT_RGB15};
    case 16:
        return {true, HostPixels::Rgb16, PIXEL_FORMAT_RGB16};
    case 24:
        return {true, HostPixels::Bgr24, PIXEL_FORMAT_BGR24};
    case 32:
        // A compressed 32-bit bitmap is planar and decodes to the frame's four-byte format, which
        // drawsHere limits to BGRX32 or BGRA32, so either way the rows read as Bgr32. Only
        // compressed bitmaps use format.
        return {true, HostPixels::Bgr32, bitmap.compressed ? frameFormat : PIXEL_FORMAT_BGRA32};
    default:
        return {};
    }
}

HGDI_BITMAP frameBitmap(const rdpGdi* gdi)
{
    // Null when there is no primary drawing context, which makes drawsHere hand the rectangle to
    // the library.
    return gdi->primary && gdi->primary->hdc ? reinterpret_cast<HGDI_BITMAP>(gdi->primary->hdc->selectedObject)
                                             : nullptr;
}

bool drawsHere(const rdpGdi* gdi, const BITMAP_DATA& bitmap)
{
    const HGDI_BITMAP frame = frameBitmap(gdi);
    const bool fourByteBgr = gdi->dstFormat == PIXEL_FORMAT_BGRX32 || gdi->dstFormat == PIXEL_FORMAT_BGRA32;
    // Every condition drawRectangle relies on: frame pixels in the destination format, four bytes
    // a pixel with B, G, R first, a clip to read and a known depth.
    return frame && frame->data && frame->format == gdi->dstFormat && fourByteBgr && gdi->primary->hdc->clip &&
           depthOf(bitmap, gdi->dstFormat).known;
}

// FreeRDP's planar decoder refuses a bitmap larger than it was made for;
// the engine refuses it before sizing anything from it.
bool fitsPlanarDecoder(const rdpContext* context, const BITMAP_DATA& bitmap)
{
    const BITMAP_PLANAR_CONTEXT* planar = context->codecs->planar;
    if (planar && bitmap.width <= planar->maxWidth && bitmap.height <= planar->maxHeight) {
        return true;
    }
    WLog_WARN(RDP_CLIENT_TAG, "Planar bitmap of %ux%u refused: larger than its decoder's %ux%u", bitmap.width,
              bitmap.height, planar ? planar->maxWidth : 0, planar ? planar->maxHeight : 0);
    return false;
}

// The bitmap decoded top-down into the scratch in its own depth; false where
// the GDI's decoding fails (gdi_Bitmap_Decompress).
bool decode(rdpContext* context, const BITMAP_DATA& bitmap, const Depth& depth, HostRows& rows)
{
    rdpGdi* gdi = context->gdi;
    const UINT32 width = bitmap.width;
    const UINT32 height = bitmap.height;
    // The GDI sizes its bitmap in frame pixels and refuses what overflows.
    if (width == 0 || height == 0 || width > UINT32_MAX / height || width * height > UINT32_MAX / 4) {
        return false;
    }
    const size_t rowBytes = size_t{width} * bytesPerHostPixel(depth.pixels);
    rows.format = depth.pixels;
    if (!bitmap.compressed) {
        // Uncompressed rows come bottom-up, as many as the frame's bitmap needs.
        const size_t frameBytes = size_t{width} * height * 4;
        // The stream length is scaled to frame bytes: a 16-bit 100 x 10 bitmap needs 4000 frame
        // bytes, so at least 2000 stream bytes (2000 * 4 / 2).
        if (size_t{bitmap.bitmapLength} * 4 / bytesPerHostPixel(depth.pixels) < frameBytes) {
            return false;
        }
        // Starts at the stream's last row and steps backward, so row 0 of rows is the picture's
        // top.
        rows.first = bitmap.bitmapDataStream + (height - 1) * rowBytes;
        rows.stride = -static_cast<ptrdiff_t>(rowBytes);
        return true;
    }
    const bool planar = bitmap.bitsPerPixel == 32;
    if (planar && !fitsPlanarDecoder(context, bitmap)) {
        return false;
    }
    DecodeScratch* kept = decodeScratchOf(context);
    const size_t bound = claimBoundBytes(static_cast<uint32_t>(gdi->width), static_cast<uint32_t>(gdi->height));
    // Without a linked scratch the bitmap is refused with the same log line as a failed mapping.
    BYTE* scratch = kept ? kept->take(rowBytes * height, bound) : nullptr;
    if (!scratch) {
        WLog_ERR(RDP_CLIENT_TAG, "Bitmap of %ux%u refused: no memory for its %zu bytes", width, height,
                 rowBytes * height);
        return false;
    }
    rows.first = scratch;
    rows.stride = static_cast<ptrdiff_t>(rowBytes);
    if (!planar) {
        return interleaved_decompress(context->codecs->interleaved, bitmap.bitmapDataStream, bitmap.bitmapLength, width,
                                      height, bitmap.bitsPerPixel, scratch, depth.format, 0, 0, 0, width, height,
                                      &gdi->palette);
    }
    // The planar decoder's colour order is set from the session setting before every decode.
    freerdp_planar_switch_bgr(context->codecs->planar, context->settings->DrawAllowDynamicColorFidelity);
    // The trailing TRUE is the decoder's vertical flip, which leaves the scratch top-down like the
    // interleaved case.
    return planar_decompress(context->codecs->planar, bitmap.bitmapDataStream, bitmap.bitmapLength, width, height,
                             scratch, depth.format, 0, 0, 0, width, height, TRUE);
}

bool drawRectangle(rdpContext* context, const BITMAP_DATA& bitmap)
{
    rdpGdi* gdi = context->gdi;
    const Depth depth = depthOf(bitmap, gdi->dstFormat);
    HostRows rows;
    if (!decode(context, bitmap, depth, rows)) {
        return false;
    }
    HGDI_DC hdc = gdi->primary->hdc;
    const HGDI_BITMAP frame = frameBitmap(gdi);
    // The clip is copied into placeBitmap's own type, so the placement reads no GDI structures.
    FrameClip clip;
    clip.frameWidth = frame->width;
    clip.frameHeight = frame->height;
    clip.clipNull = hdc->clip->null;
    clip.clipX = hdc->clip->x;
    clip.clipY = hdc->clip->y;
    clip.clipWidth = hdc->clip->w;
    clip.clipHeight = hdc->clip->h;
    // The GDI keeps the bitmap's size and edges as 16-bit values.
    const BitmapSpot spot{static_cast<uint16_t>(bitmap.destLeft),  static_cast<uint16_t>(bitmap.destTop),
                          static_cast<uint16_t>(bitmap.destRight), static_cast<uint16_t>(bitmap.destBottom),
                          static_cast<uint16_t>(bitmap.width),     static_cast<uint16_t>(bitmap.height)};
    // painted false refuses the rectangle; drawn false accepts it with nothing reaching the frame.
    // Otherwise p gives the frame rectangle and the offset into the decoded rows.
    const BitmapPlacement p = placeBitmap(clip, spot);
    if (!p.painted) {
        return false;
    }
    if (!p.drawn) {
        return true;
    }
    // An empty drawn area writes no pixels but is still passed to invalidateOpaque.
    if (p.width > 0 && p.height > 0) {
        const size_t pixelBytes = bytesPerHostPixel(rows.format);
        HostRows from = rows;
        // sourceX 3 and sourceY 2 in 16-bit rows of stride 200 start 406 bytes in. With a negative
        // stride, the same product walks up the stream.
        from.first = rows.first + static_cast<ptrdiff_t>(p.sourceY) * rows.stride + p.sourceX * pixelBytes;
        // Frame pixels are 4 bytes: x 10, y 5 at scanline 4096 lands at 5 * 4096 + 40.
        uint8_t* to = frame->data + static_cast<size_t>(p.y) * frame->scanline + static_cast<size_t>(p.x) * 4;
        writeFramePixels(from, to, frame->scanline, static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height));
    }
    return invalidateOpaque(hdc, p.x, p.y, p.width, p.height);
}

bool claimFits(const rdpGdi* gdi, const BITMAP_DATA& bitmap)
{
    const UINT32 frameWidth = static_cast<UINT32>(gdi->width);
    const UINT32 frameHeight = static_cast<UINT32>(gdi->height);
    if (claimFitsFrame(bitmap.width, bitmap.height, frameWidth, frameHeight)) {
        return true;
    }
    WLog_WARN(RDP_CLIENT_TAG, "Bitmap of %ux%u refused: larger than the %ux%u frame allows", bitmap.width,
              bitmap.height, frameWidth, frameHeight);
    return false;
}

BOOL drawRectangles(rdpContext* context, const BITMAP_UPDATE* update)
{
    // Loaded once per update. If no handler was saved, any rectangle not drawn here fails the
    // update.
    const pBitmapUpdate library = g_libraryBitmapUpdate.load();
    for (UINT32 i = 0; i < update->number; ++i) {
        BITMAP_DATA& bitmap = update->rectangles[i];
        // Checked before either path, so the library never sees an oversized claim. A refusal
        // leaves earlier rectangles drawn and later ones undrawn.
        if (!claimFits(context->gdi, bitmap)) {
            return FALSE;
        }
        if (drawsHere(context->gdi, bitmap)) {
            if (!drawRectangle(context, bitmap)) {
                return FALSE;
            }
            continue;
        }
        // The GDI draws each rectangle on its own: hand it just this one.
        BITMAP_UPDATE one = *update;
        one.number = 1;
        one.rectangles = &bitmap;
        if (!library || !library(context, &one)) {
            return FALSE;
        }
    }
    return TRUE;
}

// FreeRDP calls this from C: nothing may be thrown through it.
BOOL drawBitmapUpdate(rdpContext* context, const BITMAP_UPDATE* update)
{
    // A missing gdi or codecs refuses the update before anything is read from them.
    if (!context || !update || !context->gdi || !context->codecs) {
        return FALSE;
    }
    return guardCallback("BitmapUpdate", FALSE, [&] { return drawRectangles(context, update); });
}

} // namespace

void installBitmapUpdate(rdpContext* context)
{
    rdpUpdate* update = context->update;
    // Installing twice changes nothing, so the saved handler can never become this handler and
    // recurse into itself.
    if (!update || update->BitmapUpdate == drawBitmapUpdate) {
        return;
    }
    // A null handler keeps any earlier saved one. The variable is process-wide, so the last
    // non-null handler installed serves every connection.
    if (update->BitmapUpdate) {
        g_libraryBitmapUpdate.store(update->BitmapUpdate);
    }
    update->BitmapUpdate = drawBitmapUpdate;
}

} // namespace rdp
