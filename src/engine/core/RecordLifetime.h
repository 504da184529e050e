// How long a record lives: until its caller has released the handle, the
// connection has ended and nothing uses the record any more. Then the engine
// frees the RDP client (context, frame buffers, relay), the record's
// descriptors, lists and locks, and the record itself; the handle becomes
// unknown (handles are still never reused).
//
// Who uses a record: every engine thread started for it (it holds the
// record from before it starts until its body returns, see
// core/DetachedThread.h), every exported call while it runs (RecordUse),
// and the RDP client thread, which the release joins. A release waits for
// all of them, unlinks the record from the client list so that no lookup
// finds it any more, waits for the calls that found it just before, and
// only then frees it.
//
// Threads: the release runs on a detached thread of its own that holds no
// lock while it waits. Holds are counted with an atomic in the record; a
// lookup takes its hold under g_super_client_lock, so the release, which
// unlinks under that lock, never misses one.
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

// The record of a handle, held for the scope; null for an unknown (or
// released) handle.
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
// released, -1 for an unknown handle. The connection is not closed by this;
// a release waits for its end.
int releaseRdpClient(int64_t handle);
// The release itself (on the calling thread): true when the record was
// freed, false when it was still in use after the wait (it is then kept,
// unlinked or not).
bool releaseRdpClientObject(RdpClientObject* record);
