// The static channels of a connection: rdpdr (drive S), rdpsnd on the "fake"
// back-end, and the seven custom channels, loaded through FreeRDP 2.11's
// freerdp_client_load_addins with an add-in provider that answers the custom
// names with an Ex entry and defers everything else to FreeRDP's own table.
#pragma once

#include <freerdp/freerdp.h>
#include <freerdp/svc.h>

#include <mutex>

namespace rdp {

// The custom static channel names, in the order the host expects them.
constexpr const char* kCustomChannelNames[] = {"66D68EC", "7E44265", "D675493", "5D26328",
                                               "4A878B1", "84A42FF", "4A878B2"};
constexpr int kCustomChannelCount = 7;

// FreeRDP's add-in provider is process-wide, and freerdp_client_context_new
// resets it to the stock one. Context creation and channel loading both hold
// this lock, so one connection's creation cannot strip the custom channels
// from another connection loading its channels at the same moment.
std::mutex& addinProviderMutex();

// Sets the entry FreeRDP gets for a custom channel; the channels module
// installs its own when the engine is loaded (this module cannot name them
// itself, as the channels stand on it). A channel without an entry fails the
// channel load. False for a name that is not custom.
bool setCustomChannelEntry(const char* name, PVIRTUALCHANNELENTRYEX entry);

// Adds rdpsnd ("sys:fake") and the custom names to the static channel list
// (each at most once), turns clipboard and drive hot-plugging off and loads
// every channel. Runs at pre-connect.
BOOL loadConnectionChannels(rdpContext* context);

} // namespace rdp
