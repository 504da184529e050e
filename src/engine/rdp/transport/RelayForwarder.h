// Moving a relayed connection's bytes between FreeRDP's socket (the relay's
// end of it, "local") and the upstream once the session runs: the client
// thread takes the steps the relay's copy threads took while FreeRDP
// connected (RelayedBytes.h) through a RelayForwarder inside its own event
// loop, and inside FreeRDP's waits (ForwardingPoll.h). Threads: a RelayForwarder is used by one thread
// only, the client thread of its connection, and lives as long as its pair.
#pragma once

#include <winpr/wtypes.h>

#include <poll.h>

#include <string>

#include "engine/rdp/transport/UnixSocketRelay.h"

namespace rdp {

class RelayForwarder {
public:
    explicit RelayForwarder(AdoptedPair pair);
    ~RelayForwarder();
    RelayForwarder(const RelayForwarder&) = delete;
    RelayForwarder& operator=(const RelayForwarder&) = delete;

    // The handles the client thread adds to its wait: bytes from FreeRDP,
    // bytes from the upstream or, while bytes for FreeRDP wait, room on its
    // side. None once the connection has closed. Returns how many it wrote.
    DWORD handles(HANDLE* out, DWORD room) const;
    // The same three as descriptors to poll, for a wait outside the event
    // loop; returns how many it wrote (none once closed, or without room).
    static constexpr int kMaxPollFds = 2;
    int pollFds(struct pollfd* out, int room) const;
    // Moves what can move now. When either side has closed, shuts both down
    // so that FreeRDP sees the end of its connection; false from then on.
    bool pump();
    const AdoptedPair& pair() const { return pair_; }

private:
    AdoptedPair pair_;
    HANDLE localReadable_;
    HANDLE localWritable_;
    HANDLE upstreamReadable_;
    std::string buffer_;
    bool open_ = true;
};

} // namespace rdp
