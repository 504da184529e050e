// A fake gateway for the gateway check: the client sends the raw 4 bytes
// "QJW7" and expects a 64-byte zero-padded text back.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "peers/platform_codec.h"
#include "peers/platform_listener.h"

namespace peers {

struct GatewayScript {
    // The text of the answer, zero-padded to 64 bytes.
    std::string text = "replyfromgateway";
    // How many of the 64 bytes are sent before the gateway closes.
    size_t sendBytes = 64;
    // Never answers; holds the connection until the client leaves.
    bool silent = false;
};

class FakeGateway {
public:
    explicit FakeGateway(const char* address = "127.0.0.1", uint16_t port = 0);
    ~FakeGateway();
    // Stops accepting and waits for every connection being served to end;
    // port() is gone after it.
    void stop();

    uint16_t port() const { return listener_->port(); }
    void setScript(const GatewayScript& s);
    // Gateway checks ("QJW7") that arrived.
    int checks() const { return checks_; }
    // Serves connections that open with another 4-byte greeting than
    // "QJW7" (given the greeting). Set before clients come.
    using OtherHandler = std::function<void(PeerConnection&, const Bytes& greeting)>;
    void setOtherGreetings(OtherHandler handler);

private:
    void serve(PeerConnection& c);

    mutable std::mutex mutex_;
    GatewayScript script_;
    OtherHandler other_;
    std::atomic<int> checks_{0};
    std::atomic<bool> stop_{false};
    std::unique_ptr<PlatformListener> listener_;
};

} // namespace peers
