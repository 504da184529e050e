#include "engine/rdp/ChannelSetup.h"

#include <freerdp/addin.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/settings.h>

#include <cstdio>
#include <cstring>

#include "engine/rdp/RdpLog.h"

namespace rdp {
namespace {

// Channel 6 carries no protocol display flag; the others do.
constexpr ULONG kCustomChannelOptions = CHANNEL_OPTION_INITIALIZED | CHANNEL_OPTION_ENCRYPT_RDP |
                                        CHANNEL_OPTION_COMPRESS_RDP | CHANNEL_OPTION_SHOW_PROTOCOL;
constexpr ULONG kControlChannelOptions =
    CHANNEL_OPTION_INITIALIZED | CHANNEL_OPTION_ENCRYPT_RDP | CHANNEL_OPTION_COMPRESS_RDP;

PVIRTUALCHANNELENTRYEX g_entries[kCustomChannelCount] = {};
std::mutex g_entriesMutex;

int customIndex(const char* name) {
    if (!name)
        return -1;
    for (int i = 0; i < kCustomChannelCount; ++i) {
        if (std::strcmp(name, kCustomChannelNames[i]) == 0)
            return i;
    }
    return -1;
}

// The minimal channel: registered with FreeRDP so the name goes to the host
// in the client network data; nothing is opened and nothing is read.
VOID VCAPITYPE minimalInitEvent(LPVOID, LPVOID, UINT, LPVOID, UINT) {}

BOOL registerMinimalChannel(int index, PCHANNEL_ENTRY_POINTS_EX entryPoints, PVOID initHandle) {
    auto* freerdpPoints = reinterpret_cast<CHANNEL_ENTRY_POINTS_FREERDP_EX*>(entryPoints);
    if (!freerdpPoints || freerdpPoints->cbSize < sizeof(CHANNEL_ENTRY_POINTS_FREERDP_EX) ||
        freerdpPoints->MagicNumber != FREERDP_CHANNEL_MAGIC_NUMBER)
        return FALSE;
    CHANNEL_DEF def{};
    std::snprintf(def.name, sizeof(def.name), "%s", kCustomChannelNames[index]);
    def.options = index == 5 ? kControlChannelOptions : kCustomChannelOptions;
    const UINT rc = freerdpPoints->pVirtualChannelInitEx(nullptr, nullptr, initHandle, &def, 1,
                                                         VIRTUAL_CHANNEL_VERSION_WIN2000,
                                                         minimalInitEvent);
    if (rc != CHANNEL_RC_OK) {
        WLog_ERR(RDP_CLIENT_TAG, "channel %s: pVirtualChannelInitEx failed [%08X]", def.name, rc);
        return FALSE;
    }
    return TRUE;
}

// One distinct entry per channel: FreeRDP skips an entry function it has
// loaded already ("channel already loaded"), so a shared one would register
// only the first name.
template <int Index>
BOOL VCAPITYPE minimalChannelEntryEx(PCHANNEL_ENTRY_POINTS_EX entryPoints, PVOID initHandle) {
    return registerMinimalChannel(Index, entryPoints, initHandle);
}

constexpr PVIRTUALCHANNELENTRYEX kMinimalEntries[kCustomChannelCount] = {
    minimalChannelEntryEx<0>, minimalChannelEntryEx<1>, minimalChannelEntryEx<2>,
    minimalChannelEntryEx<3>, minimalChannelEntryEx<4>, minimalChannelEntryEx<5>,
    minimalChannelEntryEx<6>};

PVIRTUALCHANNELENTRY provideAddin(LPCSTR name, LPCSTR subsystem, LPCSTR type, DWORD flags) {
    const int index = subsystem ? -1 : customIndex(name);
    if (index >= 0 && (flags & FREERDP_ADDIN_CHANNEL_STATIC)) {
        // Only the Ex form: the legacy write is refused on every thread but
        // the one that loaded the channel (its handle table is thread-local).
        if (!(flags & FREERDP_ADDIN_CHANNEL_ENTRYEX))
            return nullptr;
        std::lock_guard<std::mutex> lock(g_entriesMutex);
        PVIRTUALCHANNELENTRYEX entry = g_entries[index] ? g_entries[index] : kMinimalEntries[index];
        // FreeRDP's provider interface carries both kinds under one type and
        // casts back by the ENTRYEX flag it asked with.
        return reinterpret_cast<PVIRTUALCHANNELENTRY>(reinterpret_cast<void (*)()>(entry));
    }
    return freerdp_channels_load_static_addin_entry(name, subsystem, type, flags);
}

// Adds a static channel unless one of that name is listed already.
bool addStaticChannel(rdpSettings* settings, const char* name, const char* argument) {
    if (freerdp_static_channel_collection_find(settings, name))
        return true;
    char* params[2] = {const_cast<char*>(name), const_cast<char*>(argument)};
    return freerdp_client_add_static_channel(settings, argument ? 2 : 1, params) == TRUE;
}

} // namespace

std::mutex& addinProviderMutex() {
    static std::mutex mutex;
    return mutex;
}

bool setCustomChannelEntry(const char* name, PVIRTUALCHANNELENTRYEX entry) {
    const int index = customIndex(name);
    if (index < 0)
        return false;
    std::lock_guard<std::mutex> lock(g_entriesMutex);
    g_entries[index] = entry;
    return true;
}

BOOL loadConnectionChannels(rdpContext* context) {
    rdpSettings* settings = context->settings;
    // 2.11 would otherwise offer a clipboard channel (Debian's build has one)
    // and, with RedirectDrives, share every mount point as drive "media *".
    freerdp_settings_set_bool(settings, FreeRDP_RedirectClipboard, FALSE);
    freerdp_settings_set_bool(settings, FreeRDP_RedirectDrives, FALSE);
    freerdp_settings_set_bool(settings, FreeRDP_DeviceRedirection, TRUE);
    if (!addStaticChannel(settings, "rdpsnd", "sys:fake"))
        return FALSE;
    for (const char* name : kCustomChannelNames) {
        if (!addStaticChannel(settings, name, nullptr))
            return FALSE;
    }
    std::lock_guard<std::mutex> lock(addinProviderMutex());
    if (freerdp_register_addin_provider(provideAddin, 0) != CHANNEL_RC_OK)
        return FALSE;
    const BOOL loaded = freerdp_client_load_addins(context->channels, settings);
    if (!loaded)
        WLog_ERR(RDP_CLIENT_TAG, "freerdp_client_load_addins failed");
    return loaded;
}

} // namespace rdp
