// The sticky end of a connection and the count of its running threads.
//
// Every loop of the agent connection and of the relay asks connectionEnded()
// at each turn and inside every pause: once it has said yes for a record it
// says yes for ever, so a loop can neither outlive a reset nor, after one,
// reconnect into a later connection's listener on the same local port.
#pragma once

#include <cstdint>

#include "engine/core/RdpClientObject.h"

// Sets the sticky end; the reset calls it as it starts.
void markConnectionEnded(RdpClientObject* record);
// True once GToExit was 2, GToReset was 1 or the end was marked.
bool connectionEnded(RdpClientObject* record);
// Sleeps `ms` in steps of at most 50 ms; false when the connection ended
// meanwhile (or had ended already).
bool pauseUnlessEnded(RdpClientObject* record, int ms);

// Counts the threads of a record that run a loop of the agent connection or
// of the relay, from construction to destruction, so that a test (or a
// reset) can see that they have all stopped.
class RecordThreadScope {
public:
    explicit RecordThreadScope(RdpClientObject* record);
    ~RecordThreadScope();
    RecordThreadScope(const RecordThreadScope&) = delete;
    RecordThreadScope& operator=(const RecordThreadScope&) = delete;

private:
    RdpClientObject* record_;
};
int runningRecordThreads(RdpClientObject* record);
// Drops the count of a record that is being released.
void forgetRecordThreads(RdpClientObject* record);
