// What each custom channel does with a whole message from the host: it
// changes the connection's record (task bar, languages, logon state, URL,
// session user) and reports through the record's result hook. Tables and
// texts change holding the record's GLock; the hook is called after it is
// released. Reading never passes the end of the message; a message shorter
// than its command, or a command outside the channel's set, is dropped.
#pragma once

#include "engine/channels/ReadCursor.h"

struct RdpClientObject;

namespace channels {

// Windows, task bar (add, remove, rename), caret, notices, heartbeats.
void VirtualChannel1_process(RdpClientObject* record, ReadCursor& message);
// Windows, task bar (add, remove), languages, logon, caret, reconnection.
void VirtualChannel2_process(RdpClientObject* record, ReadCursor& message);
// Languages only.
void VirtualChannel3_process(RdpClientObject* record, ReadCursor& message);
void VirtualChannel4_process(RdpClientObject* record, ReadCursor& message);
// Task bar renames only.
void VirtualChannel5_process(RdpClientObject* record, ReadCursor& message);
// Heartbeats, printed only; touches no record.
void VirtualChannel7_process(RdpClientObject* record, ReadCursor& message);

} // namespace channels
