// One custom channel of one connection, on FreeRDP 2.11's Ex channel API.
// The Ex calls carry the plug-in itself as their user parameter, so no
// handle-to-plug-in lists are kept, and its writes are accepted from any
// thread (the legacy write finds its channel through a thread-local table
// filled only on the thread that loaded the channels).
#pragma once

#include <freerdp/freerdp.h>
#include <freerdp/svc.h>
#include <winpr/collections.h>
#include <winpr/wlog.h>

#include <atomic>

#include "engine/channels/ChannelReassembler.h"
#include "engine/channels/CustomChannelTable.h"

#include "engine/rdp/RdpLog.h"

namespace channels {

struct CustomChannelPlugin;

struct CustomChannelContext {
    CustomChannelPlugin* handle;
    void* custom;
    rdpContext* rdpcontext;
};

struct CustomChannelPlugin {
    const CustomChannelSpec* spec = nullptr;
    CHANNEL_DEF channelDef{};
    CHANNEL_ENTRY_POINTS_FREERDP_EX channelEntryPoints{};
    CustomChannelContext* context = nullptr;
    wLog* log = nullptr;
    HANDLE thread = nullptr;
    // The message being collected; touched only on FreeRDP's client thread.
    ChannelReassembler reassembler;
    LPVOID InitHandle = nullptr;
    // Read by senders on other threads while the client thread may reopen.
    std::atomic<DWORD> OpenHandle{0};
    wMessageQueue* queue = nullptr;
};

} // namespace channels
