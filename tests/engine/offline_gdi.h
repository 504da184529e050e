// A FreeRDP client context with its codecs and a software GDI of a given
// size, as connecting makes them before post-connect, but with no
// connection: the drawing handlers can be called on it directly.
// One thread at a time; the object owns the instance and frees it whole.
#pragma once

#include <freerdp/codec/color.h>
#include <freerdp/codecs.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>

class OfflineGdi {
public:
    OfflineGdi(UINT32 width, UINT32 height)
    {
        instance_ = freerdp_new();
        ok_ = instance_ && freerdp_context_new(instance_);
        if (!ok_) {
            return;
        }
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

private:
    freerdp* instance_ = nullptr;
    bool ok_ = false;
};
