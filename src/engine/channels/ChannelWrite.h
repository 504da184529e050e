// Hands bytes to FreeRDP for sending on a custom channel.
#pragma once

#include <winpr/stream.h>
#include <winpr/wtypes.h>

namespace channels {

struct CustomChannelPlugin;

// Queues the bytes of `stream` (up to its position) on the plug-in's channel.
// On success FreeRDP owns the stream and gives it back with the write's
// completion (or frees it itself when the write is cancelled); on failure
// the caller still owns it. FreeRDP's code, 0 when the write was accepted.
UINT writeOnChannel(CustomChannelPlugin* plugin, wStream* stream);

} // namespace channels
