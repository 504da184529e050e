// What FreeRDP's waits on a thread know of its session, for as long as a
// FreeRdpWaitScope lives there (the client thread, from freerdp_connect to
// the end of the session): the context whose transport the connect loop's
// wait watches (ConnectLoopWait.h), the time those waits owe, and, once the
// session's forwarder is handed over, the forwarder that every wait moves
// the relayed bytes with (ForwardingPoll.h). On a thread without a scope,
// libfreerdp2's Sleep sleeps and its poll polls as before.
//
// Threads: all of it is the thread's own (thread-local); a scope is made and
// ended on one thread, and nests (the inner one ends the forwarding). The
// forwarder handed over is used only on that thread and must outlive the
// handing over (forwardWhileWaiting(nullptr, nullptr) takes it back).
#pragma once

#include <atomic>
#include <cstdint>

typedef struct rdp_context rdpContext;

namespace rdp {

class RelayForwarder;

// This thread's part in FreeRDP's waits.
struct FreeRdpWaitState {
    rdpContext* context = nullptr;
    unsigned owedMs = 0;
    int instantWakes = 0;
    RelayForwarder* forwarder = nullptr;
    std::atomic<uint64_t>* forwardCost = nullptr;
};

FreeRdpWaitState& freeRdpWaitState();

class FreeRdpWaitScope {
public:
    explicit FreeRdpWaitScope(rdpContext* context);
    ~FreeRdpWaitScope();
    FreeRdpWaitScope(const FreeRdpWaitScope&) = delete;
    FreeRdpWaitScope& operator=(const FreeRdpWaitScope&) = delete;

    // From now on FreeRDP's waits on this thread also move the forwarder's
    // bytes, adding the CPU time spent to `cost`; null: they no longer do.
    void forwardWhileWaiting(RelayForwarder* forwarder, std::atomic<uint64_t>* cost);

private:
    rdpContext* previous_;
};

} // namespace rdp
