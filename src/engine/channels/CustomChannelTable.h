// The seven custom static channels: what sets each apart is its number (in
// log lines), its name, its options and the handler of its messages.
#pragma once

#include <winpr/wtypes.h>

#include "engine/channels/ReadCursor.h"

struct RdpClientObject;

namespace channels {

using HostMessageHandler = void (*)(RdpClientObject* record, ReadCursor& message);

struct CustomChannelSpec {
    int number; // 1 to 7
    const char* name;
    ULONG options;
    HostMessageHandler handler; // null: messages are released unread
};

constexpr int kCustomChannelCount = 7;
// The channel that carries the engine's requests to the host.
constexpr int kControlChannelNumber = 6;

// Channel `number` (1 to 7).
const CustomChannelSpec& customChannelSpec(int number);

} // namespace channels
