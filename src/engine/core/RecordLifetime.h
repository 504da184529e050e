// How long a record lives: for the life of the process, so a handle answers
// lookups (its status, its handle, a second close) and a record pointer
// handed out never dangles. What a connection uses goes once its caller has
// released the handle, the connection has ended and nothing uses the record
// any more: the RDP client (FreeRDP instance, frame buffers, channels, relay),
// the events, the platform lists, the application table with its icons and
// the receive buffer. The record's own fixed fields stay, no buffer outside
// them: a closed session still costs sizeof(RdpClientObject), 76000 bytes on
// x86-64 (the window table, 128 entries of 408 bytes, is 52224 of them; both
// send slots 8192, the language table 6800, the thread items 4608, the
// texts most of the rest).
//
// Who uses a record: every engine thread started for it (it holds the
// record from before it starts until its body returns, see
// core/DetachedThread.h), every exported call while it runs (RecordUse),
// and the RDP client thread, which the release joins. A release waits for
// all of them, stops the client, then shuts lookups of the record out for
// the moment it frees the rest (a lookup meanwhile waits, it is not refused).
// A client thread that outlives the stop's wait (a host that stalls the
// disconnect, a loaded machine) frees its client itself when it ends and
// then starts the release again, which finishes it.
//
// Threads: the release runs on a detached thread of its own that holds no
// lock while it waits. Holds are counted with an atomic in the record; a
// lookup takes its hold under g_super_client_lock, and the release shuts
// its gate under that lock and checks the holds after, so it never misses
// one.
#pragma once

#include <cstdint>

#include "engine/core/RdpClientObject.h"

struct ReleaseTuning {
    // How long a release waits for the connection's threads and the calls in
    // progress, in steps of this length. A record still in use after that is
    // kept (and a line logged) rather than freed under its user.
    int waitMs = 120000;
    int stepMs = 10;
};
// The process-wide values: written only before connections start.
ReleaseTuning& releaseTuning();

// GClosed of a record.
enum RecordClosedState : int32_t {
    kRecordOpen = 0,
    kRecordClosing = 1, // its parts are being freed: lookups wait
    kRecordClosed = 2,  // released: only its own fields are left
};

// Holds a record for one scope (a thread, a call).
class RecordHold {
public:
    explicit RecordHold(RdpClientObject* record);
    ~RecordHold();
    RecordHold(const RecordHold&) = delete;
    RecordHold& operator=(const RecordHold&) = delete;

private:
    RdpClientObject* record_;
};

// The record of a handle, held for the scope; null for an unknown handle.
class RecordUse {
public:
    explicit RecordUse(int64_t handle);
    ~RecordUse();
    RecordUse(const RecordUse&) = delete;
    RecordUse& operator=(const RecordUse&) = delete;

    RdpClientObject* get() const { return record_; }
    RdpClientObject* operator->() const { return record_; }
    operator RdpClientObject*() const { return record_; }

private:
    RdpClientObject* record_;
};

// Starts the release of the record of `handle`: 1 started, 0 already being
// released (or released), -1 for an unknown handle. The connection is not
// closed by this; a release waits for its end.
int releaseRdpClient(int64_t handle);
// The release itself (on the calling thread): true when the connection's
// parts were freed, false when the record was still in use after the wait
// (it is then kept whole).
bool releaseRdpClientObject(RdpClientObject* record);
// True once the release freed the record's connection parts.
bool rdpClientClosed(const RdpClientObject* record);
