/*
 * Turns a connection's FreeRDP PubSub events into engine events raised through
 * CalvoraRdpMsgEventHandleCallback on its record, and records the input proxy at each connection
 * state change. The subscribe functions remove each handler before adding it, so calling them
 * again for the same context leaves one subscription per event. A handler whose context has no
 * record raises nothing, and the error-info handler may also start the record's log-off.
 */
#include "engine/rdp/session/SessionEvents.h"

#include <freerdp/error.h>
#include <freerdp/gdi/gfx.h>

#include <cstdio>
#include <cstring>

#include "engine/core/CalvoraRdp.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/core/CallbackGuard.h"
#include "engine/core/ClientEvents.h"
#include "engine/core/EngineModules.h"
#include "engine/rdp/EngineContext.h"
#include "engine/rdp/RdpLog.h"
#include "engine/rdp/session/RdpSession.h"

namespace {

// The channel whose connect and disconnect also start and stop the GDI's graphics pipeline.
constexpr const char* kGraphicsChannel = "Microsoft::Windows::RDS::Graphics";
// Text of a failed connection result when the context's last error is an authentication failure;
// any other failure carries "_".
constexpr const char* kAuthenticationFailure = "Authentication failure, check credentials.";

rdpContext* asContext(void* context)
{
    return static_cast<rdpContext*>(context);
}

void raiseChannelEvent(rdpContext* context, int32_t event, void* args)
{
    // No event when the context has no record.
    if (RdpClientObject* record = rdp::recordOf(context)) {
        CalvoraRdpMsgEventHandleCallback(record, event, 0, 0, nullptr, 0, args);
    }
}

} // namespace

void Calvora_ConnectionResultEventHandler(void* ctx, ConnectionResultEventArgs* e)
{
    rdpContext* context = asContext(ctx);
    RdpClientObject* record = rdp::recordOf(context);
    if (!record || !e) {
        return;
    }
    // A result of 0 means success; any other value is passed on as the event's code.
    if (e->result == 0) {
        // Raised at the very end of a successful freerdp_connect: a caller
        // that reacts to this event may send input at once.
        record->GViewConnected = 1;
        std::printf("calvora.rdp\n**** ConnectionResultEventHandler result %d \r\n", e->result);
        // Success carries an empty text of length 0 and the context as the event's argument.
        CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_CON_RESULT, 0, 0, "", 0, context);
        return;
    }
    // The connection's own last error, not FreeRDP's process-wide legacy
    // connectErrorCode, which another connection may have overwritten.
    const char* text =
        freerdp_get_last_error(context) == FREERDP_ERROR_AUTHENTICATION_FAILED ? kAuthenticationFailure : "_";
    CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_CON_RESULT, e->result, 0, text,
                                     static_cast<int64_t>(std::strlen(text)), context);
}

void Calvora_ErrorInfoEventHandler(void* ctx, ErrorInfoEventArgs* e)
{
    RdpClientObject* record = rdp::recordOf(asContext(ctx));
    if (!record || !e) {
        return;
    }
    // Starts as "_" and stays so for a code of -1 or one FreeRDP has no string for; a longer
    // string is cut to 1023 characters by snprintf.
    char text[1024] = "_";
    if (e->code != static_cast<UINT32>(-1)) {
        if (const char* s = freerdp_get_error_info_string(e->code)) {
            std::snprintf(text, sizeof(text), "%s", s);
        }
    }
    CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_CON_ERROR, e->code, 0, text,
                                     static_cast<int64_t>(std::strlen(text)), nullptr);
    // The error is still reported, but it starts no log-off while getRdpClientGToReset gives 1 or
    // getRdpClientGToExit gives 2.
    if (getRdpClientGToReset(record) == 1 || getRdpClientGToExit(record) == 2) {
        return;
    }
    // Claiming the log-off and starting it is one step, so two error infos
    // arriving together start one log-off; a start that fails gives the
    // claim back, so that a later one can start it.
    if (claimRdpClientLogoff(record) &&
        !guardCallback("ErrorInfo log-off", false, [record] { return setRdpClientLogOffAction(record) == 0; })) {
        giveBackRdpClientLogoff(record);
    }
}

// Runs on every state change, not only at activation; follow keeps the previous proxy only when it
// differs, so repeated changes with the same proxy store nothing.
void Calvora_ConnectionStateChangeEventHandler(void* ctx, ConnectionStateChangeEventArgs*)
{
    rdpContext* context = asContext(ctx);
    rdp::RdpSession* session = rdp::sessionOfContext(context);
    // Without an input module there is no proxy to follow.
    if (!session || !context->input) {
        return;
    }
    // A Demand Active has just replaced the input proxy, or none has.
    guardCallback("ConnectionStateChange", [&] { session->retiredInputProxies.follow(context->input->proxy); });
}

void Calvora_EmbedWindowEventHandler(void* ctx, EmbedWindowEventArgs*)
{
    rdpContext* context = asContext(ctx);
    if (RdpClientObject* record = rdp::recordOf(context)) {
        CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_CON_EMBED_WINDOW, 0, 0, nullptr, 0, context);
    }
}

void default_OnChannelConnectedEventHandler(void* ctx, ChannelConnectedEventArgs* e)
{
    rdpContext* context = asContext(ctx);
    // Only the graphics channel, and only with the software GDI, touches the pipeline; every
    // channel, and a null e, still reaches the engine event.
    if (e && e->name && std::strcmp(e->name, kGraphicsChannel) == 0 &&
        freerdp_settings_get_bool(context->settings, FreeRDP_SoftwareGdi)) {
        gdi_graphics_pipeline_init(context->gdi, static_cast<RdpgfxClientContext*>(e->pInterface));
    }
    raiseChannelEvent(context, EVENT_HANDLE_CHANNEL_ON_CONNECT, e);
}

void default_OnChannelDisconnectedEventHandler(void* ctx, ChannelDisconnectedEventArgs* e)
{
    rdpContext* context = asContext(ctx);
    if (e && e->name && std::strcmp(e->name, kGraphicsChannel) == 0 &&
        freerdp_settings_get_bool(context->settings, FreeRDP_SoftwareGdi)) {
        gdi_graphics_pipeline_uninit(context->gdi, static_cast<RdpgfxClientContext*>(e->pInterface));
    }
    raiseChannelEvent(context, EVENT_HANDLE_CHANNEL_ON_DIS_CONNECT, e);
}

namespace rdp {

void subscribeStartEvents(rdpContext* context)
{
    wPubSub* pubSub = context->pubSub;
    // FreeRDP 2.11 raises the connection's state changes but leaves their
    // event out of the context's list (FreeRDP_Events in freerdp.c), so that
    // nobody could subscribe: added once per context.
    if (!PubSub_FindEventType(pubSub, "ConnectionStateChange")) {
        wEventType stateChange[] = {DEFINE_EVENT_ENTRY(ConnectionStateChange)};
        PubSub_AddEventTypes(pubSub, stateChange, 1);
    }
    // Unsubscribing first makes a repeated call for the same context leave one delivery of each
    // event rather than two.
    PubSub_UnsubscribeConnectionResult(pubSub, Calvora_ConnectionResultEventHandler);
    PubSub_UnsubscribeErrorInfo(pubSub, Calvora_ErrorInfoEventHandler);
    PubSub_UnsubscribeEmbedWindow(pubSub, Calvora_EmbedWindowEventHandler);
    PubSub_UnsubscribeConnectionStateChange(pubSub, Calvora_ConnectionStateChangeEventHandler);
    PubSub_SubscribeConnectionResult(pubSub, Calvora_ConnectionResultEventHandler);
    PubSub_SubscribeErrorInfo(pubSub, Calvora_ErrorInfoEventHandler);
    PubSub_SubscribeEmbedWindow(pubSub, Calvora_EmbedWindowEventHandler);
    PubSub_SubscribeConnectionStateChange(pubSub, Calvora_ConnectionStateChangeEventHandler);
}

// Called at pre-connect with the same unsubscribe-then-subscribe order, so a second call on the
// same context does not double the channel handlers.
void subscribeChannelEvents(rdpContext* context)
{
    wPubSub* pubSub = context->pubSub;
    PubSub_UnsubscribeChannelConnected(pubSub, default_OnChannelConnectedEventHandler);
    PubSub_UnsubscribeChannelDisconnected(pubSub, default_OnChannelDisconnectedEventHandler);
    PubSub_SubscribeChannelConnected(pubSub, default_OnChannelConnectedEventHandler);
    PubSub_SubscribeChannelDisconnected(pubSub, default_OnChannelDisconnectedEventHandler);
}

} // namespace rdp
