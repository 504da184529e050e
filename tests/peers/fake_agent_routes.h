// The platform's side of the host-agent modes, on top of the fake gateway
// and the fake platform: they check and strip what the engine puts in front
// of each connection, then hand it to the fake agent, the fake session
// service, or a real RDP server on 127.0.0.1.
//
//   gateway: "QJW1" -> u32 answer -> agent;
//            123-byte "QJW5" request -> 9-byte reply -> pipe to the RDP port
//            the request names.
//   platform: 61 far-target request (after the peer check) -> 62 result;
//            "cloudclt" data connection -> by the header's target port: the
//            agent's cs port, the session port, else a pipe to that port.
//
// A wait's time-out is a plain build's on an idle machine; the wait scales it
// for the build and a loaded machine (build_slowdown.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/call_gate.h"
#include "peers/fake_agent.h"
#include "peers/fake_gateway.h"
#include "peers/fake_platform.h"
#include "peers/platform_codec.h"

namespace peers {

// Copies bytes between the connection and 127.0.0.1:port until either side
// closes or `stop` is raised; false when the port cannot be reached.
bool pipeToLocalPort(PeerConnection& c, uint16_t port, const std::atomic<bool>& stop);

// The session service of the host: answers the clean-session request 51.
class FakeSessionService {
public:
    // How many bytes the answer has (the engine reads up to 10), and whether
    // the service then holds the connection open.
    void setAnswer(size_t bytes, bool holdOpen);
    void serve(PeerConnection& c, const std::atomic<bool>& stop);
    std::vector<Bytes> requests() const;
    bool waitForRequests(size_t count, int timeoutMs) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    size_t answerBytes_ = 10;
    bool holdOpen_ = false;
    std::vector<Bytes> requests_;
};

class GatewayTunnel {
public:
    GatewayTunnel(FakeGateway& gateway, FakeAgent& agent);
    // Stops the gateway first: its connection threads run this tunnel and
    // the agent, which may go right after it.
    ~GatewayTunnel();

    void setGreetingAnswer(uint32_t value);
    void setTunnelReply(uint8_t kind, uint64_t value);
    // Where the tunnelled RDP bytes go; 0: the RDP port the request names.
    void setRdpTarget(uint16_t port);

    int greetings() const;
    // The 123-byte requests, in arrival order.
    std::vector<Bytes> tunnelRequests() const;
    bool waitForTunnelRequests(size_t count, int timeoutMs) const;

private:
    void serve(PeerConnection& c, const Bytes& greeting);

    FakeGateway& gateway_;
    FakeAgent& agent_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    uint32_t greetingAnswer_ = 1;
    uint8_t replyKind_ = 1;
    uint64_t replyValue_ = 1;
    uint16_t rdpTarget_ = 0;
    int greetings_ = 0;
    std::vector<Bytes> tunnelRequests_;
    std::atomic<bool> stop_{false};
};

struct FarTargetRequest {
    uint32_t cloudId;
    std::string address;
    uint16_t port;
    Bytes body;
};

struct DataConnection {
    Bytes header; // the 64 raw bytes
    uint32_t clientId;
    uint32_t cloudId;
    std::string address;
    uint16_t port;
    uint16_t userNumber;
};

class RelayPlatform {
public:
    RelayPlatform(FakePlatform& platform, FakeAgent& agent, FakeSessionService& session);
    // Cuts the connections it still serves and returns once the platform's
    // threads have left it; later connections get no relay service. The
    // agent and the session service may go right after it.
    ~RelayPlatform();

    // Asks the connections it serves to end, without waiting for them.
    void stop() { stop_ = true; }

    // Results of the next 62 replies, in order (then 1 for every further one).
    void setFarTargetResults(std::deque<uint32_t> results);
    // Where RDP-port data connections go; 0: the port the header names.
    void setRdpTarget(uint16_t port);

    std::vector<FarTargetRequest> farTargetRequests() const;
    std::vector<DataConnection> dataConnections() const;
    bool waitForDataConnections(size_t count, int timeoutMs) const;
    int openDataConnections() const;
    bool waitForOpenDataConnections(int count, int timeoutMs) const;

private:
    // Runs one service on a platform thread, with the connection listed
    // so that the destructor can cut it.
    void serveListed(PeerConnection& c, const std::function<void()>& service);
    void serveRequest(PeerConnection& c, const Bytes& request);
    void serveData(PeerConnection& c);

    FakeAgent& agent_;
    FakeSessionService& session_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<uint32_t> results_;
    uint16_t rdpTarget_ = 0;
    std::vector<FarTargetRequest> farTargets_;
    std::vector<DataConnection> data_;
    int openData_ = 0;
    std::vector<int> servedFds_;
    std::atomic<bool> stop_{false};
    // Shared with the services handed to the platform, which may outlive this.
    std::shared_ptr<CallGate> gate_ = std::make_shared<CallGate>();
};

} // namespace peers
