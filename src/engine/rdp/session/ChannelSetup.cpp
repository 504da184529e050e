#include "engine/rdp/session/ChannelSetup.h"

#include <freerdp/addin.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/settings.h>

#include <cstring>

#include "engine/core/CallbackGuard.h"
#include "engine/rdp/RdpLog.h"

namespace rdp {
namespace {

PVIRTUALCHANNELENTRYEX g_entries[kCustomChannelCount] = {};
std::mutex g_entriesMutex;

int customIndex(const char* name)
{
    if (!name) {
        return -1;
    }
    for (int i = 0; i < kCustomChannelCount; ++i) {
        if (std::strcmp(name, kCustomChannelNames[i]) == 0) {
            return i;
        }
    }
    return -1;
}

PVIRTUALCHANNELENTRY findAddin(LPCSTR name, LPCSTR subsystem, LPCSTR type, DWORD flags)
{
    const int index = subsystem ? -1 : customIndex(name);
    if (index >= 0 && (flags & FREERDP_ADDIN_CHANNEL_STATIC)) {
        // Only the Ex form: the legacy write is refused on every thread but
        // the one that loaded the channel (its handle table is thread-local).
        if (!(flags & FREERDP_ADDIN_CHANNEL_ENTRYEX)) {
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(g_entriesMutex);
        PVIRTUALCHANNELENTRYEX entry = g_entries[index];
        if (!entry) {
            // FreeRDP then fails the channel load, and with it the connect.
            WLog_ERR(RDP_CLIENT_TAG, "channel %s: no entry installed", name);
            return nullptr;
        }
        // FreeRDP's provider interface carries both kinds under one type and
        // casts back by the ENTRYEX flag it asked with.
        return reinterpret_cast<PVIRTUALCHANNELENTRY>(reinterpret_cast<void (*)()>(entry));
    }
    return freerdp_channels_load_static_addin_entry(name, subsystem, type, flags);
}

// Null: FreeRDP then finds no such add-in.
PVIRTUALCHANNELENTRY provideAddin(LPCSTR name, LPCSTR subsystem, LPCSTR type, DWORD flags)
{
    return guardCallback("add-in provider", static_cast<PVIRTUALCHANNELENTRY>(nullptr),
                         [&] { return findAddin(name, subsystem, type, flags); });
}

// Adds a static channel unless one of that name is listed already.
bool addStaticChannel(rdpSettings* settings, const char* name, const char* argument)
{
    if (freerdp_static_channel_collection_find(settings, name)) {
        return true;
    }
    char* params[2] = {const_cast<char*>(name), const_cast<char*>(argument)};
    return freerdp_client_add_static_channel(settings, argument ? 2 : 1, params) == TRUE;
}

} // namespace

std::mutex& addinProviderMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool setCustomChannelEntry(const char* name, PVIRTUALCHANNELENTRYEX entry)
{
    const int index = customIndex(name);
    if (index < 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_entriesMutex);
    g_entries[index] = entry;
    return true;
}

BOOL loadConnectionChannels(rdpContext* context)
{
    rdpSettings* settings = context->settings;
    // 2.11 would otherwise offer a clipboard channel (Debian's build has one)
    // and, with RedirectDrives, share every mount point as drive "media *".
    freerdp_settings_set_bool(settings, FreeRDP_RedirectClipboard, FALSE);
    freerdp_settings_set_bool(settings, FreeRDP_RedirectDrives, FALSE);
    freerdp_settings_set_bool(settings, FreeRDP_DeviceRedirection, TRUE);
    if (!addStaticChannel(settings, "rdpsnd", "sys:fake")) {
        return FALSE;
    }
    for (const char* name : kCustomChannelNames) {
        if (!addStaticChannel(settings, name, nullptr)) {
            return FALSE;
        }
    }
    std::lock_guard<std::mutex> lock(addinProviderMutex());
    if (freerdp_register_addin_provider(provideAddin, 0) != CHANNEL_RC_OK) {
        return FALSE;
    }
    const BOOL loaded = freerdp_client_load_addins(context->channels, settings);
    if (!loaded) {
        WLog_ERR(RDP_CLIENT_TAG, "freerdp_client_load_addins failed");
    }
    return loaded;
}

} // namespace rdp
