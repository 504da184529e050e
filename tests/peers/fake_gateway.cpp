/*
 * Runs the fake gateway by handing each accepted connection to serve. serve reads a 4-byte
 * greeting. It either answers the gateway check from the current script or passes the connection
 * to the handler set for other greetings. The script and the handler are copied under the mutex
 * for each connection, so a test may change them while other connections are served.
 */
#include "peers/fake_gateway.h"

#include "peers/fake_platform_support.h"

namespace peers {

FakeGateway::FakeGateway(const char* address, uint16_t port)
    : listener_(std::make_unique<PlatformListener>([this](PeerConnection& c) { serve(c); }, address, port))
{}

FakeGateway::~FakeGateway()
{
    stop();
}

void FakeGateway::stop()
{
    // Raised before the listener is reset, so connections held in holdUntilClientLeaves exit and
    // the reset can finish.
    stop_ = true;
    listener_.reset();
}

void FakeGateway::setScript(const GatewayScript& s)
{
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = s;
}

void FakeGateway::setOtherGreetings(OtherHandler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    other_ = std::move(handler);
}

void FakeGateway::serve(PeerConnection& c)
{
    const Bytes greeting = c.readRaw(4);
    if (greeting != bytesOf("QJW7")) {
        OtherHandler other;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            other = other_;
        }
        // A read shorter than 4 bytes means the client closed before greeting, so nothing is
        // handed on.
        if (other && greeting.size() == 4) {
            other(c, greeting);
        }
        return;
    }
    ++checks_;
    GatewayScript script;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        script = script_;
    }
    if (script.silent) {
        holdUntilClientLeaves(c, stop_);
        return;
    }
    Bytes answer = PeerEncoder().fixedText(script.text, 64).body();
    // Cuts the 64-byte answer to sendBytes. A sendBytes of 10 sends only the first 10 bytes, and
    // any value above 64 sends all 64.
    answer.resize(script.sendBytes < answer.size() ? script.sendBytes : answer.size());
    c.send(answer);
    if (script.sendBytes < 64) {
        return; // closes early
    }
    holdUntilClientLeaves(c, stop_);
}

} // namespace peers
