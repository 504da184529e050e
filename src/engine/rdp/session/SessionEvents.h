// FreeRDP's PubSub events of a connection turned into engine events.
#pragma once

#include <freerdp/event.h>
#include <freerdp/freerdp.h>

namespace rdp {

// Subscribes the connection-result, error-info, embed-window and
// connection-state handlers (at start) and the channel handlers (at pre-connect). Each may be called
// again for the same context without doubling the events.
void subscribeStartEvents(rdpContext* context);
void subscribeChannelEvents(rdpContext* context);

} // namespace rdp

void Calvora_ConnectionResultEventHandler(void* context, ConnectionResultEventArgs* e);
void Calvora_ErrorInfoEventHandler(void* context, ErrorInfoEventArgs* e);
void Calvora_EmbedWindowEventHandler(void* context, EmbedWindowEventArgs* e);
void Calvora_ConnectionStateChangeEventHandler(void* context, ConnectionStateChangeEventArgs* e);
void default_OnChannelConnectedEventHandler(void* context, ChannelConnectedEventArgs* e);
void default_OnChannelDisconnectedEventHandler(void* context, ChannelDisconnectedEventArgs* e);
