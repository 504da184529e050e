// The input proxies FreeRDP 2.11 drops at an activation. With AsyncInput it
// makes a new proxy at every Demand Active (input_register_client_callbacks,
// right after the Confirm Active) and overwrites the one before without
// freeing it: 64 bytes lost per reactivation, and per reconnect of the same
// context. FreeRDP moves to the finalisation right after (a connection state
// change, on the thread that runs the sequence), so the session follows the
// proxy at every state change and keeps each one replaced -- every one, also
// when one call of freerdp_check_event_handles reads two Deactivate All in a
// row (its transport reads on after the first reactivation turned active).
// The kept ones are freed with the client, when no thread can still be
// using them (one that posted input a moment before the change may have
// read it); the proxy in use is FreeRDP's own, freed with its context.
//
// Threads: follow() and keepIfReplaced() on the client thread only (the
// connection sequence runs there); freeAll() once the client thread no
// longer uses its client and the context is freed. Lifetime: part of the
// connection's RdpSession.
#pragma once

#include <vector>

typedef struct rdp_input_proxy rdpInputProxy;

namespace rdp {

class RetiredInputProxies {
public:
    RetiredInputProxies() = default;
    ~RetiredInputProxies();
    RetiredInputProxies(const RetiredInputProxies&) = delete;
    RetiredInputProxies& operator=(const RetiredInputProxies&) = delete;

    // FreeRDP's proxy is `now` (null: none): the one followed before is kept
    // when it was replaced.
    void follow(rdpInputProxy* now);
    // Keeps `before` when FreeRDP has replaced it by `now`.
    void keepIfReplaced(rdpInputProxy* before, rdpInputProxy* now);
    // Frees the kept ones and forgets the one followed (its context is gone).
    void freeAll();

private:
    std::vector<rdpInputProxy*> proxies_;
    rdpInputProxy* followed_ = nullptr;
};

} // namespace rdp
