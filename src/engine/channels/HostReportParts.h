// The commands that several channels share, with the channel-specific
// differences as parameters (see HostReports.h for the contract).
#pragma once

#include <cstdint>

#include "engine/channels/ReadCursor.h"

struct RdpClientObject;

#include "engine/rdp/RdpLog.h"

namespace channels {

// Calls the record's result hook, if it has one. Never with GLock held.
void reportResult(RdpClientObject* record, int kind, int64_t a, int64_t b);

// eCmdRefresh2 on channel 1 or 2.
void handleWindowRectangles(RdpClientObject* record, ReadCursor& message, int channel);

struct TaskbarActions {
    bool add;
    bool remove;
    bool rename;
};
// eCmdDummyTaskbar2 with the sub-commands the channel handles.
void handleTaskbar(RdpClientObject* record, ReadCursor& message, int channel, TaskbarActions actions);

// eCmdInputLanguage on channel 2, 3 or 4.
void handleInputLanguages(RdpClientObject* record, ReadCursor& message, int channel);

} // namespace channels
