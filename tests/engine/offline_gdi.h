// A FreeRDP client context with its codecs and a software GDI of a given
// size, as connecting makes them before post-connect, but with no
// connection: the drawing handlers can be called on it directly. The
// context is laid out as the engine's (EngineContext), with no record or
// session but a decode scratch of its own, as a session has one.
// One thread at a time; the object owns the instance and frees it whole.
#pragma once

#include <freerdp/codec/color.h>
#include <freerdp/codecs.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>

#include <vector>

#include "engine/rdp/EngineContext.h"
#include "engine/rdp/pixels/DecodeScratch.h"

class OfflineGdi {
public:
    OfflineGdi(UINT32 width, UINT32 height)
    {
        instance_ = freerdp_new();
        if (instance_) {
            instance_->ContextSize = sizeof(rdp::EngineContext);
        }
        ok_ = instance_ && freerdp_context_new(instance_);
        if (!ok_) {
            return;
        }
        rdp::engineContextOf(instance_->context)->decodeScratch = &scratch_;
        rdpSettings* settings = instance_->context->settings;
        freerdp_settings_set_uint32(settings, FreeRDP_DesktopWidth, width);
        freerdp_settings_set_uint32(settings, FreeRDP_DesktopHeight, height);
        freerdp_settings_set_uint32(settings, FreeRDP_ColorDepth, 16);
        instance_->context->codecs = codecs_new(instance_->context);
        ok_ = instance_->context->codecs &&
              freerdp_client_codecs_prepare(instance_->context->codecs, FREERDP_CODEC_ALL, width, height) &&
              gdi_init(instance_, PIXEL_FORMAT_BGRX32);
    }
    ~OfflineGdi()
    {
        if (instance_ && instance_->context && instance_->context->gdi) {
            gdi_free(instance_);
        }
        if (instance_ && instance_->context) {
            codecs_free(instance_->context->codecs);
            instance_->context->codecs = nullptr;
            freerdp_context_free(instance_);
        }
        if (instance_) {
            freerdp_free(instance_);
        }
    }
    OfflineGdi(const OfflineGdi&) = delete;
    OfflineGdi& operator=(const OfflineGdi&) = delete;

    bool ok() const { return ok_; }
    rdpContext* context() const { return instance_->context; }
    rdpGdi* gdi() const { return instance_->context->gdi; }
    rdp::DecodeScratch& scratch() { return scratch_; }

    // One bitmap update of 16 zero bytes at 0,0 through the context's
    // handler: compressed, in interleaved coding they are runs of the
    // background colour, which decode; in planar coding too few.
    BOOL drawZeroBitmap(UINT32 bpp, UINT32 width, UINT32 height, bool compressed)
    {
        std::vector<BYTE> data(16, 0);
        BITMAP_DATA rect{};
        rect.width = width;
        rect.height = height;
        rect.destRight = width - 1;
        rect.destBottom = height - 1;
        rect.bitsPerPixel = bpp;
        rect.compressed = compressed ? TRUE : FALSE;
        rect.bitmapLength = static_cast<UINT32>(data.size());
        rect.bitmapDataStream = data.data();
        BITMAP_UPDATE update{};
        update.count = update.number = 1;
        update.rectangles = &rect;
        return context()->update->BitmapUpdate(context(), &update);
    }

private:
    rdp::DecodeScratch scratch_;
    freerdp* instance_ = nullptr;
    bool ok_ = false;
};
