/*
 * Fills a connection's FreeRDP settings in two steps: applySettingsDefaults at argument parsing,
 * where no command line is read, and then applyPreConnectSettings at pre-connect, which forces the
 * software GDI, the client OS type and the drawing-order table. performanceFlagsOf derives the
 * performance flags from the six booleans the defaults have just set.
 */
#include "engine/rdp/session/SettingsDefaults.h"

#include <freerdp/client/cmdline.h>
#include <freerdp/constants.h>

#include <initializer_list>

#include "engine/core/RdpClientObject.h"
#include "engine/rdp/EngineContext.h"

namespace rdp {
namespace {

constexpr UINT32 kKeyboardLayoutUs = 0x409;
constexpr UINT32 kOsMajorMacintosh = 3;
constexpr UINT32 kOsMinorNativeRdp = 6;

// Reads the settings fields directly, so it must run after they are written: with the defaults
// below, the four Disable flags are set and the two Enable flags stay clear.
UINT32 performanceFlagsOf(const rdpSettings* s)
{
    UINT32 flags = 0;
    if (s->DisableWallpaper) {
        flags |= PERF_DISABLE_WALLPAPER;
    }
    if (s->DisableFullWindowDrag) {
        flags |= PERF_DISABLE_FULLWINDOWDRAG;
    }
    if (s->DisableMenuAnims) {
        flags |= PERF_DISABLE_MENUANIMATIONS;
    }
    if (s->DisableThemes) {
        flags |= PERF_DISABLE_THEMING;
    }
    if (s->AllowFontSmoothing) {
        flags |= PERF_ENABLE_FONT_SMOOTHING;
    }
    if (s->AllowDesktopComposition) {
        flags |= PERF_ENABLE_DESKTOP_COMPOSITION;
    }
    return flags;
}

} // namespace

void applySettingsDefaults(rdpSettings* s, const RdpClientObject* record)
{
    freerdp_settings_set_uint32(s, FreeRDP_ColorDepth, 16);
    freerdp_settings_set_bool(s, FreeRDP_NSCodec, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_BitmapCacheV3Enabled, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_DisableWallpaper, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_DisableFullWindowDrag, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_DisableMenuAnims, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_DisableThemes, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_AllowFontSmoothing, FALSE);
    freerdp_settings_set_bool(s, FreeRDP_AllowDesktopComposition, FALSE);
    // Must stay after the six booleans above, since the flags are read back from them.
    freerdp_settings_set_uint32(s, FreeRDP_PerformanceFlags, performanceFlagsOf(s));
    // Without a record, the desktop size keeps whatever the settings already held.
    if (record) {
        freerdp_settings_set_uint32(s, FreeRDP_DesktopWidth, static_cast<UINT32>(record->DesktopWidth));
        freerdp_settings_set_uint32(s, FreeRDP_DesktopHeight, static_cast<UINT32>(record->DesktopHeight));
    }
    freerdp_settings_set_uint32(s, FreeRDP_KeyboardLayout, kKeyboardLayoutUs);
    freerdp_settings_set_bool(s, FreeRDP_AudioPlayback, FALSE);
    freerdp_settings_set_bool(s, FreeRDP_AudioCapture, FALSE);
    freerdp_settings_set_bool(s, FreeRDP_IgnoreCertificate, TRUE);
    // Asked for as before, but pre-connect turns both off: 2.11 would offer a
    // working clipboard and share every mount point (see ChannelSetup).
    freerdp_settings_set_bool(s, FreeRDP_RedirectClipboard, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_AutoReconnectionEnabled, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_RedirectDrives, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_SmartSizing, TRUE);
    freerdp_set_connection_type(s, CONNECTION_TYPE_MODEM);
}

void applyPreConnectSettings(rdpSettings* s)
{
    freerdp_settings_set_bool(s, FreeRDP_SoftwareGdi, TRUE);
    freerdp_settings_set_uint32(s, FreeRDP_OsMajorType, kOsMajorMacintosh);
    freerdp_settings_set_uint32(s, FreeRDP_OsMinorType, kOsMinorNativeRdp);
    BYTE* order = s->OrderSupport;
    // Clears all 32 order-support entries, so that only the orders listed next are offered.
    for (int i = 0; i < 32; ++i) {
        order[i] = FALSE;
    }
    for (int i : {NEG_DSTBLT_INDEX, NEG_PATBLT_INDEX, NEG_SCRBLT_INDEX, NEG_LINETO_INDEX, NEG_OPAQUE_RECT_INDEX,
                  NEG_MULTIOPAQUERECT_INDEX, NEG_FAST_INDEX_INDEX, NEG_POLYLINE_INDEX, NEG_FAST_GLYPH_INDEX,
                  NEG_GLYPH_INDEX_INDEX}) {
        order[i] = TRUE;
    }
    // MemBlt and MemBlt v2 are offered only with the bitmap cache on; Mem3Blt follows SoftwareGdi,
    // which the first line here sets TRUE, so it is always offered.
    order[NEG_MEMBLT_INDEX] = s->BitmapCacheEnabled ? TRUE : FALSE;
    order[NEG_MEMBLT_V2_INDEX] = s->BitmapCacheEnabled ? TRUE : FALSE;
    order[NEG_MEM3BLT_INDEX] = s->SoftwareGdi ? TRUE : FALSE;
}

} // namespace rdp

// Returns -1 without a context or settings, and 0 otherwise; the defaults still apply when
// recordOf finds no record, and the desktop size is then left untouched.
int ParseCommandLineArgumentsV2(rdpContext* context)
{
    if (!context || !context->settings) {
        return -1;
    }
    // No command line, connection file or assistance file is ever used: the
    // context's argument list stays empty and only the defaults apply.
    context->argc = 0;
    rdp::applySettingsDefaults(context->settings, rdp::recordOf(context));
    return 0;
}
