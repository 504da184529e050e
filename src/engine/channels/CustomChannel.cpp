// Life of a custom channel: FreeRDP loads it at pre-connect (entry), opens it
// when the session connects (a message queue and a worker thread start),
// delivers the host's data in chunks on its client thread (reassembled here
// and queued whole), closes it on disconnect (the worker ends) and releases
// it at termination. A reconnection connects the same plug-in again.
#include "engine/channels/CustomChannel.h"

#include <freerdp/freerdp.h>
#include <winpr/thread.h>

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "engine/channels/CustomChannelPlugin.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/CallbackGuard.h"
#include "engine/rdp/EngineContext.h"
#include "engine/rdp/session/ChannelSetup.h"

namespace channels {
namespace {

using Message = std::vector<uint8_t>;

// Forwards a callback failure to the session's error reporting with a text naming the channel. For
// example, channel 3 with "virtual_channel_open_event" gives "vc3_virtual_channel_open_event
// reported an error". Without a context or rdpContext nothing is reported.
void reportChannelError(CustomChannelPlugin* plugin, UINT error, const char* what)
{
    if (!plugin->context || !plugin->context->rdpcontext) {
        return;
    }
    char description[128];
    std::snprintf(description, sizeof(description), "vc%d_%s reported an error", plugin->spec->number, what);
    setChannelError(plugin->context->rdpcontext, error, description);
}

RdpClientObject* recordOfPlugin(const CustomChannelPlugin* plugin)
{
    // Null when the plug-in has no context; otherwise the result is whatever rdp::recordOf gives
    // for the session context, which callers still test for null.
    return plugin->context ? rdp::recordOf(plugin->context->rdpcontext) : nullptr;
}

// Messages left in a queue when it is freed.
void freeQueuedMessage(void* object)
{
    auto* message = static_cast<wMessage*>(object);
    // Only id-0 messages carry a heap Message in wParam, as onDataReceived posts them. The quit
    // message and other ids own nothing, so they are left alone.
    if (message && message->id == 0) {
        delete static_cast<Message*>(message->wParam);
    }
}

// Hands each queued message to the channel's handler until the quit message.
UINT handleMessages(CustomChannelPlugin* plugin)
{
    const int n = plugin->spec->number;
    // Blocks until a message arrives, then removes it (Peek with TRUE). Returns OK only on the
    // quit posted by stopWorkerAndClose, and an internal error if waiting or peeking fails, which
    // ends the worker.
    for (;;) {
        if (!MessageQueue_Wait(plugin->queue)) {
            WLog_Print(plugin->log, WLOG_ERROR, "MessageQueue_Wait failed!");
            return ERROR_INTERNAL_ERROR;
        }
        wMessage message{};
        if (!MessageQueue_Peek(plugin->queue, &message, TRUE)) {
            WLog_Print(plugin->log, WLOG_ERROR, "MessageQueue_Peek failed!");
            return ERROR_INTERNAL_ERROR;
        }
        if (message.id == WMQ_QUIT) {
            return CHANNEL_RC_OK;
        }
        // Ids other than 0 carry nothing this loop owns and are skipped.
        if (message.id != 0) {
            continue;
        }
        // Freed on every road out, a throwing handler's too.
        const std::unique_ptr<Message> data(static_cast<Message*>(message.wParam));
        HostMessageHandler handler = plugin->spec->handler;
        // The record is looked up only when a handler exists. A channel with no handler, such as
        // the control channel, just frees each message at the end of the iteration.
        RdpClientObject* record = handler ? recordOfPlugin(plugin) : nullptr;
        if (handler && !record) {
            WLog_Print(plugin->log, WLOG_WARN, "vc%d: no connection record, message dropped", n);
        }
        if (handler && record && data) {
            // The handler parses the reassembled bytes through the cursor and runs on this worker
            // thread, not on the thread that delivered the chunks.
            ReadCursor cursor(data->data(), data->size());
            handler(record, cursor);
        }
    }
}

DWORD WINAPI workerThread(LPVOID arg)
{
    auto* plugin = static_cast<CustomChannelPlugin*>(arg);
    // guardCallback is given ERROR_INTERNAL_ERROR as the result to use when the loop does not
    // return normally, so that case is reported like any other failure.
    const UINT error = guardCallback("channel worker", static_cast<UINT>(ERROR_INTERNAL_ERROR),
                                     [&] { return handleMessages(plugin); });
    if (error) {
        reportChannelError(plugin, error, "virtual_channel_client_thread");
    }
    return error;
}

UINT stopWorkerAndClose(CustomChannelPlugin* plugin)
{
    // A null queue means the channel is not open, so a second disconnect, or termination after a
    // disconnect, does nothing.
    if (!plugin->queue) {
        return CHANNEL_RC_OK;
    }
    // The quit goes behind any queued messages, and waiting for the thread means the worker is
    // done with the queue before it is freed below. A failed wait returns with the queue and
    // thread left in place.
    if (MessageQueue_PostQuit(plugin->queue, 0) && WaitForSingleObject(plugin->thread, INFINITE) == WAIT_FAILED) {
        const UINT error = GetLastError();
        WLog_Print(plugin->log, WLOG_ERROR, "WaitForSingleObject failed with error %" PRIu32 "", error);
        return error;
    }
    MessageQueue_Free(plugin->queue);
    plugin->queue = nullptr;
    CloseHandle(plugin->thread);
    plugin->thread = nullptr;
    // A message half collected when the channel closes is discarded, so the next connection cannot
    // append to it.
    plugin->reassembler.reset();
    const UINT rc = plugin->channelEntryPoints.pVirtualChannelCloseEx(plugin->InitHandle, plugin->OpenHandle.load());
    if (rc != CHANNEL_RC_OK) {
        WLog_Print(plugin->log, WLOG_ERROR, "pVirtualChannelClose failed with %s [%08" PRIX32 "]", WTSErrorToString(rc),
                   rc);
        return rc;
    }
    return CHANNEL_RC_OK;
}

// Logs why a chunk produced no message. NoMemory and Complete are handled by the caller, and any
// other result logs nothing.
void logDroppedChunk(CustomChannelPlugin* plugin, ChunkResult result, uint32_t totalLength)
{
    const int n = plugin->spec->number;
    switch (result) {
    case ChunkResult::ReadError:
        WLog_Print(plugin->log, WLOG_ERROR, "vc%d_plugin_process_received: read error", n);
        break;
    case ChunkResult::TooLarge:
        WLog_Print(plugin->log, WLOG_ERROR,
                   "vc%d_plugin_process_received: message of %" PRIu32 " bytes exceeds the limit of %" PRIu32
                   ", dropped",
                   n, totalLength, ChannelReassembler::kMaxMessageSize);
        break;
    case ChunkResult::Empty:
        WLog_Print(plugin->log, WLOG_WARN, "vc%d_plugin_process_received: empty message dropped", n);
        break;
    case ChunkResult::NoStart:
        WLog_Print(plugin->log, WLOG_WARN, "vc%d_plugin_process_received: chunk without a first chunk dropped", n);
        break;
    default:
        break;
    }
}

UINT onDataReceived(CustomChannelPlugin* plugin, const void* data, uint32_t length, uint32_t totalLength,
                    uint32_t flags)
{
    // Data arriving after the disconnect freed the queue is dropped before it reaches the
    // reassembler.
    if (!plugin->queue) {
        WLog_Print(plugin->log, WLOG_WARN, "vc%d: data on a closed channel dropped", plugin->spec->number);
        return CHANNEL_RC_OK;
    }
    const ChunkResult result =
        plugin->reassembler.addChunk(static_cast<const uint8_t*>(data), length, totalLength, flags);
    if (result == ChunkResult::NoMemory) {
        WLog_Print(plugin->log, WLOG_ERROR, "Stream_New failed!");
        return CHANNEL_RC_NO_MEMORY;
    }
    // Every other result means this chunk produced nothing to deliver. Returning OK keeps the
    // channel running and reports no error.
    if (result != ChunkResult::Complete) {
        logDroppedChunk(plugin, result, totalLength);
        return CHANNEL_RC_OK;
    }
    // The whole message moves to the heap because the queue carries only a pointer. Ownership
    // passes to the queue and then to the worker, which frees it.
    auto* message = new (std::nothrow) Message(plugin->reassembler.take());
    if (!message) {
        WLog_Print(plugin->log, WLOG_ERROR, "Stream_New failed!");
        return CHANNEL_RC_NO_MEMORY;
    }
    // Id 0 marks a data message for handleMessages and freeQueuedMessage. If posting fails the
    // message is still owned here and is deleted.
    if (!MessageQueue_Post(plugin->queue, nullptr, 0, message, nullptr)) {
        delete message;
        WLog_Print(plugin->log, WLOG_ERROR, "MessageQueue_Post failed!");
        return ERROR_INTERNAL_ERROR;
    }
    return CHANNEL_RC_OK;
}

VOID VCAPITYPE openEvent(LPVOID userParam, DWORD openHandle, UINT event, LPVOID data, UINT32 length, UINT32 totalLength,
                         UINT32 flags)
{
    auto* plugin = static_cast<CustomChannelPlugin*>(userParam);
    // FreeRDP hands the plug-in back as userParam. An event whose handle is not the plug-in's
    // current open handle is logged and ignored.
    if (!plugin || plugin->OpenHandle.load() != openHandle) {
        WLog_ERR(CUSTOM_CHANNELS_TAG, "vc%d_virtual_channel_open_event: error no match",
                 plugin ? plugin->spec->number : 0);
        return;
    }
    const UINT error = guardCallback("channel open event", static_cast<UINT>(ERROR_INTERNAL_ERROR), [&] {
        switch (event) {
        case CHANNEL_EVENT_DATA_RECEIVED:
            return onDataReceived(plugin, data, length, totalLength, flags);
        case CHANNEL_EVENT_WRITE_COMPLETE:
            // The stream a request was written from (see ChannelWrite.h).
            Stream_Free(static_cast<wStream*>(data), TRUE);
            return static_cast<UINT>(CHANNEL_RC_OK);
        default:
            return static_cast<UINT>(CHANNEL_RC_OK);
        }
    });
    if (error) {
        reportChannelError(plugin, error, "virtual_channel_open_event");
    }
}

UINT onConnected(CustomChannelPlugin* plugin)
{
    if (plugin->queue) {
        return CHANNEL_RC_OK; // still open from the last connection event
    }
    DWORD openHandle = 0;
    UINT rc = plugin->channelEntryPoints.pVirtualChannelOpenEx(plugin->InitHandle, &openHandle, plugin->channelDef.name,
                                                               openEvent);
    if (rc != CHANNEL_RC_OK) {
        WLog_Print(plugin->log, WLOG_ERROR, "pVirtualChannelOpen failed with %s [%08" PRIX32 "]", WTSErrorToString(rc),
                   rc);
        return rc;
    }
    plugin->OpenHandle = openHandle;
    // Discards anything collected before this connection, so a new message starts from its first
    // chunk.
    plugin->reassembler.reset();
    wObject callbacks{};
    // When the queue is freed, it releases leftover data messages through freeQueuedMessage.
    callbacks.fnObjectFree = freeQueuedMessage;
    plugin->queue = MessageQueue_New(&callbacks);
    if (!plugin->queue) {
        WLog_Print(plugin->log, WLOG_ERROR, "MessageQueue_New failed!");
        // Each failure after the open closes the channel again and leaves queue null, the closed
        // state that onConnected and stopWorkerAndClose test.
        plugin->channelEntryPoints.pVirtualChannelCloseEx(plugin->InitHandle, openHandle);
        return CHANNEL_RC_NO_MEMORY;
    }
    // The worker receives the plug-in itself and runs until stopWorkerAndClose posts the quit
    // message.
    plugin->thread = CreateThread(nullptr, 0, workerThread, plugin, 0, nullptr);
    if (!plugin->thread) {
        WLog_Print(plugin->log, WLOG_ERROR, "CreateThread failed!");
        MessageQueue_Free(plugin->queue);
        plugin->queue = nullptr;
        plugin->channelEntryPoints.pVirtualChannelCloseEx(plugin->InitHandle, openHandle);
        return ERROR_INTERNAL_ERROR;
    }
    return CHANNEL_RC_OK;
}

void onTerminated(CustomChannelPlugin* plugin)
{
    // A session that ends without its disconnection still stops the worker
    // before the plug-in it uses goes away.
    stopWorkerAndClose(plugin);
    // Only the control channel is published in the record. The pointer is cleared under GLock and
    // only when it still names this plug-in, so a different control plug-in published since is
    // left in place.
    if (plugin->spec->number == kControlChannelNumber) {
        if (RdpClientObject* record = recordOfPlugin(plugin)) {
            CriticalSectionGuard guard(record->GLock);
            if (record->GVc6pluginPtr == plugin) {
                record->GVc6pluginPtr = nullptr;
            }
        }
    }
    // Both objects were allocated with new in loadChannel.
    delete plugin->context;
    delete plugin;
}

VOID VCAPITYPE initEvent(LPVOID userParam, LPVOID initHandle, UINT event, LPVOID, UINT)
{
    auto* plugin = static_cast<CustomChannelPlugin*>(userParam);
    if (!plugin || plugin->InitHandle != initHandle) {
        WLog_ERR(CUSTOM_CHANNELS_TAG, "vc%d_virtual_channel_init_event: error no match",
                 plugin ? plugin->spec->number : 0);
        return;
    }
    // Termination is handled on its own because it deletes the plug-in; nothing after it may touch
    // plugin, including the error report below.
    if (event == CHANNEL_EVENT_TERMINATED) {
        guardCallback("channel termination", [&] { onTerminated(plugin); });
        return;
    }
    const int n = plugin->spec->number;
    const UINT error = guardCallback("channel init event", static_cast<UINT>(ERROR_INTERNAL_ERROR), [&] {
        UINT rc = CHANNEL_RC_OK;
        switch (event) {
        case CHANNEL_EVENT_CONNECTED:
            if ((rc = onConnected(plugin))) {
                WLog_Print(plugin->log, WLOG_ERROR,
                           "vc%d_virtual_channel_event_connected failed with error %" PRIu32 "!", n, rc);
            }
            break;
        case CHANNEL_EVENT_DISCONNECTED:
            // A disconnection stops the worker and closes the channel but keeps the plug-in, so a
            // later connected event can open it again through onConnected.
            if ((rc = stopWorkerAndClose(plugin))) {
                WLog_Print(plugin->log, WLOG_ERROR,
                           "vc%d_virtual_channel_event_disconnected failed with error %" PRIu32 "!", n, rc);
            }
            break;
        default:
            break;
        }
        return rc;
    });
    if (error) {
        reportChannelError(plugin, error, "virtual_channel_init_event");
    }
}

void publishControlChannel(CustomChannelPlugin* plugin)
{
    RdpClientObject* record = recordOfPlugin(plugin);
    if (!record) {
        WLog_Print(plugin->log, WLOG_ERROR, "vc6_add_init_handle_data init failed FATEL! \r\n");
        return;
    }
    CriticalSectionGuard guard(record->GLock);
    // Publishes the control plug-in in the record under GLock; onTerminated clears it the same
    // way.
    record->GVc6pluginPtr = plugin;
}

BOOL loadChannel(int number, PCHANNEL_ENTRY_POINTS_EX entryPoints, PVOID initHandle)
{
    // customChannelSpec does no range check, so number must be 1 to 7, as every channelEntry<N> in
    // kEntries passes.
    const CustomChannelSpec& spec = customChannelSpec(number);
    wLog* log = WLog_Get(CUSTOM_CHANNELS_TAG);
    if (number == kControlChannelNumber) {
        WLog_Print(log, WLOG_INFO, "========init vc6_VirtualChannelEntry");
    }
    auto* points = reinterpret_cast<CHANNEL_ENTRY_POINTS_FREERDP_EX*>(entryPoints);
    // Only FreeRDP's own (extended) table carries the session context the
    // channel needs to find its connection.
    if (!points || points->cbSize < sizeof(CHANNEL_ENTRY_POINTS_FREERDP_EX) ||
        points->MagicNumber != FREERDP_CHANNEL_MAGIC_NUMBER) {
        WLog_Print(log, WLOG_ERROR, "vc%d: not FreeRDP's extended entry points", number);
        return FALSE;
    }
    auto* plugin = new (std::nothrow) CustomChannelPlugin;
    // The context is allocated only when the plug-in was, so one null test covers both failures;
    // deleting a null plugin does nothing.
    auto* context = plugin ? new (std::nothrow) CustomChannelContext{} : nullptr;
    if (!context) {
        WLog_Print(log, WLOG_ERROR, "calloc failed!");
        delete plugin;
        return FALSE;
    }
    plugin->spec = &spec;
    plugin->log = log;
    // snprintf cuts a name longer than the CHANNEL_DEF field and always terminates it.
    std::snprintf(plugin->channelDef.name, sizeof(plugin->channelDef.name), "%s", spec.name);
    plugin->channelDef.options = spec.options;
    context->handle = plugin;
    context->custom = nullptr;
    // This session context is what later lets recordOfPlugin find the connection.
    context->rdpcontext = points->context;
    plugin->context = context;
    // The copied table supplies the open and close functions used on every later connection.
    plugin->channelEntryPoints = *points;
    plugin->InitHandle = initHandle;
    WLog_Print(log, WLOG_DEBUG, "VirtualChannelEntry");

    // Registers one channel definition with initEvent as its callback. The plug-in is the user
    // parameter handed back to every init event, and it is also passed to the open call.
    const UINT rc = points->pVirtualChannelInitEx(plugin, context, initHandle, &plugin->channelDef, 1,
                                                  VIRTUAL_CHANNEL_VERSION_WIN2000, initEvent);
    if (rc != CHANNEL_RC_OK) {
        WLog_Print(log, WLOG_ERROR, "pVirtualChannelInit failed with %s [%08" PRIX32 "]", WTSErrorToString(rc), rc);
        // On failure nothing else refers to the plug-in, so both allocations are freed here.
        delete context;
        delete plugin;
        return FALSE;
    }
    // The control plug-in is published only after FreeRDP accepted its registration.
    if (number == kControlChannelNumber) {
        publishControlChannel(plugin);
    }
    return TRUE;
}

template <int Number>
BOOL VCAPITYPE channelEntry(PCHANNEL_ENTRY_POINTS_EX entryPoints, PVOID initHandle)
{
    // guardCallback returns FALSE to FreeRDP when loading does not finish normally.
    return guardCallback("channel entry", FALSE, [&] { return loadChannel(Number, entryPoints, initHandle); });
}

// Holds one distinct function per channel: index n-1 holds channelEntry<n>.
constexpr PVIRTUALCHANNELENTRYEX kEntries[kCustomChannelCount] = {channelEntry<1>, channelEntry<2>, channelEntry<3>,
                                                                  channelEntry<4>, channelEntry<5>, channelEntry<6>,
                                                                  channelEntry<7>};

// Hands the entries to the RDP session's add-in provider when the engine
// is loaded, before any connection can load its channels.
struct EntryRegistration {
    EntryRegistration()
    {
        for (int n = 1; n <= kCustomChannelCount; ++n) {
            // Pairs each channel name with the entry at the same index, so name n-1 loads channel
            // n.
            rdp::setCustomChannelEntry(rdp::kCustomChannelNames[n - 1], kEntries[n - 1]);
        }
    }
} g_entryRegistration;

} // namespace

PVIRTUALCHANNELENTRYEX customChannelEntry(int number)
{
    // A number out of range gives null; for example, 0 or 8 returns nullptr, and 7 returns
    // kEntries[6].
    return number >= 1 && number <= kCustomChannelCount ? kEntries[number - 1] : nullptr;
}

} // namespace channels
