// The input proxies FreeRDP 2.11 drops at a reactivation. With AsyncInput it
// makes a new proxy at every activation (input_register_client_callbacks,
// after each Confirm Active) and overwrites the one before without freeing
// it: 64 bytes lost per reactivation. The client thread sees the pointer
// change across its call into FreeRDP and hands the replaced proxy here;
// it is freed with the client, when no thread can still be using it (one
// that posted input a moment before the change may have read it).
//
// Threads: keep() on the client thread only; freeAll() once the client
// thread no longer uses its client and the context is freed. Lifetime: part
// of the connection's RdpSession.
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

    // Keeps `before` when FreeRDP has replaced it by `now` (null: nothing).
    void keepIfReplaced(rdpInputProxy* before, rdpInputProxy* now);
    void freeAll();
    size_t size() const { return proxies_.size(); }

private:
    std::vector<rdpInputProxy*> proxies_;
};

} // namespace rdp
