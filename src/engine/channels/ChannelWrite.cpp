/*
 * Sends a stream's bytes, up to its position, through FreeRDP's pVirtualChannelWriteEx, and
 * returns CHANNEL_RC_BAD_PROC when that entry point is missing.
 */
#include "engine/channels/ChannelWrite.h"

#include "engine/channels/CustomChannelPlugin.h"

namespace channels {

UINT writeOnChannel(CustomChannelPlugin* plugin, wStream* stream)
{
    PVIRTUALCHANNELWRITEEX write = plugin->channelEntryPoints.pVirtualChannelWriteEx;
    if (!write) {
        return CHANNEL_RC_BAD_PROC;
    }
    return write(plugin->InitHandle, plugin->OpenHandle.load(), Stream_Buffer(stream),
                 static_cast<ULONG>(Stream_GetPosition(stream)), stream);
}

} // namespace channels
