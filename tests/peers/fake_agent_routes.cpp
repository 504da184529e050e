/*
 * Routes the connections the fake platform hands over to the fake agent, a fake session service or
 * a loopback port. GatewayTunnel takes the greetings the gateway leaves to it. "QJW1" gets an
 * answer word and, when that word is 1, the agent. "QJW5" opens a 123-byte tunnel request, which
 * is answered and then piped. RelayPlatform takes data connections, whose 64-byte header chooses a
 * destination by port, and request 61, answered with 62. Each class records arrivals under its
 * mutex and signals a condition variable for its waits.
 */
#include "peers/fake_agent_routes.h"

#include "build_slowdown.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "peers/fake_platform_support.h"
#include "peers/platform_listener.h"

namespace peers {
namespace {

// The whole tunnel request, including the 4-byte greeting that was already read.
constexpr size_t kTunnelRequestSize = 123;
constexpr size_t kPipePiece = 256 * 1024;
constexpr int kStopCheckMs = 100;

// Little-endian: the bytes 0x39 0x05 give 0x0539, which is 1337.
uint16_t le16(const Bytes& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

uint32_t le32(const Bytes& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// send may take fewer bytes than offered, so it loops. MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE. An error or a zero-byte send gives false.
bool sendAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        p += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

} // namespace

// Returns false only when the loopback connect fails. After the pipe ends, for whatever reason, it
// returns true.
bool pipeToLocalPort(PeerConnection& c, uint16_t port, const std::atomic<bool>& stop)
{
    const int upstream = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(upstream);
        return false;
    }
    // Bytes go on as they come: no Nagle wait for the previous piece's
    // acknowledgement, and big pieces for big updates.
    const int on = 1;
    setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    std::vector<uint8_t> buffer(kPipePiece);
    // A negative fd means the connection was closed elsewhere.
    while (!stop && c.fd() >= 0) {
        struct pollfd fds[2] = {{c.fd(), POLLIN, 0}, {upstream, POLLIN, 0}};
        // The time-out only bounds how late a stop is seen.
        if (poll(fds, 2, kStopCheckMs) <= 0) {
            continue;
        }
        bool open = true;
        // Both ready directions are handled in one round. The loop stops at the first recv of 0
        // (the peer left) or failed send, and both sides are then shut.
        for (int i = 0; i < 2 && open; ++i) {
            if (!fds[i].revents) {
                continue;
            }
            const ssize_t got = recv(fds[i].fd, buffer.data(), buffer.size(), 0);
            // fds[1 - i] is the other side: client bytes go upstream and upstream bytes go to the
            // client.
            open = got > 0 && sendAll(fds[1 - i].fd, buffer.data(), static_cast<size_t>(got));
        }
        if (!open) {
            break;
        }
    }
    ::shutdown(upstream, SHUT_RDWR);
    ::close(upstream);
    return true;
}

// These values are read once per served connection, so a change applies from the next connection
// on.
void FakeSessionService::setAnswer(size_t bytes, bool holdOpen)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answerBytes_ = bytes;
    holdOpen_ = holdOpen;
}

void FakeSessionService::serve(PeerConnection& c, const std::atomic<bool>& stop)
{
    Bytes body;
    // One request frame is read per connection. If the read fails, nothing is recorded.
    if (!c.readFrame(body)) {
        return;
    }
    size_t bytes;
    bool hold;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(body);
        bytes = answerBytes_;
        hold = holdOpen_;
    }
    changed_.notify_all();
    // The answer is bytes copies of 0x5A.
    c.send(Bytes(bytes, 0x5A));
    if (hold) {
        holdUntilClientLeaves(c, stop);
    }
}

std::vector<Bytes> FakeSessionService::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool FakeSessionService::waitForRequests(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(build_slowdown::scaledMs(timeoutMs)),
                             [&] { return requests_.size() >= count; });
}

GatewayTunnel::GatewayTunnel(FakeGateway& gateway, FakeAgent& agent) : gateway_(gateway), agent_(agent)
{
    // The handler captures this and covers every greeting the gateway does not handle itself.
    gateway.setOtherGreetings([this](PeerConnection& c, const Bytes& greeting) { serve(c, greeting); });
}

GatewayTunnel::~GatewayTunnel()
{
    // Stops the tunnel pipes, the agent's loops and the gateway.
    stop_ = true;
    agent_.stop();
    gateway_.stop();
}

void GatewayTunnel::setGreetingAnswer(uint32_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    greetingAnswer_ = value;
}

void GatewayTunnel::setTunnelReply(uint8_t kind, uint64_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replyKind_ = kind;
    replyValue_ = value;
}

void GatewayTunnel::setRdpTarget(uint16_t port)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rdpTarget_ = port;
}

int GatewayTunnel::greetings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return greetings_;
}

std::vector<Bytes> GatewayTunnel::tunnelRequests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tunnelRequests_;
}

bool GatewayTunnel::waitForTunnelRequests(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(build_slowdown::scaledMs(timeoutMs)),
                             [&] { return tunnelRequests_.size() >= count; });
}

void GatewayTunnel::serve(PeerConnection& c, const Bytes& greeting)
{
    if (greeting == bytesOf("QJW1")) {
        uint32_t answer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++greetings_;
            answer = greetingAnswer_;
        }
        changed_.notify_all();
        c.send(PeerEncoder().u32(answer).body());
        // Every "QJW1" is counted and answered; only an answer of 1 hands the connection to the
        // agent.
        if (answer == 1) {
            agent_.serve(c);
        }
        return;
    }
    if (greeting != bytesOf("QJW5")) {
        return;
    }
    Bytes request = greeting;
    // Reads the remaining 119 bytes, or fewer if the connection ends early.
    const Bytes rest = c.readRaw(kTunnelRequestSize - 4);
    request.insert(request.end(), rest.begin(), rest.end());
    uint8_t kind;
    uint64_t value;
    uint16_t target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A short request is still recorded and signalled, then dropped unanswered.
        tunnelRequests_.push_back(request);
        kind = replyKind_;
        value = replyValue_;
        target = rdpTarget_;
    }
    changed_.notify_all();
    if (request.size() != kTunnelRequestSize) {
        return;
    }
    // The reply is the kind byte, then the u64 value.
    c.send(PeerEncoder().u8(kind).u64(value).body());
    // The pipe uses setRdpTarget's port when it is nonzero, else the little-endian u16 at bytes
    // 40–41 of the request.
    pipeToLocalPort(c, target != 0 ? target : le16(request, 40), stop_);
}

RelayPlatform::RelayPlatform(FakePlatform& platform, FakeAgent& agent, FakeSessionService& session)
    : agent_(agent), session_(session)
{
    // Each handler runs inside the gate and lists its socket. Once the destructor closes the gate,
    // later connections do nothing.
    platform.setOtherServices(
        [this, gate = gate_](PeerConnection& c) { gate->pass([&] { serveListed(c, [&] { serveData(c); }); }); },
        [this, gate = gate_](PeerConnection& c, const Bytes& r) {
            gate->pass([&] { serveListed(c, [&] { serveRequest(c, r); }); });
        });
}

RelayPlatform::~RelayPlatform()
{
    // The order matters. Shutting down the listed sockets ends the blocking reads and pipes, and
    // only then can gate_->close() see the running services return.
    stop_ = true;
    {
        // The agent's connection ends only when its client leaves.
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : servedFds_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    gate_->close();
}

void RelayPlatform::serveListed(PeerConnection& c, const std::function<void()>& service)
{
    const int fd = c.fd();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        servedFds_.push_back(fd);
    }
    // Unlist removes the fd even when the service throws, so the destructor never shuts down a
    // socket that is no longer served.
    struct Unlist {
        RelayPlatform& relay;
        int fd;
        ~Unlist()
        {
            std::lock_guard<std::mutex> lock(relay.mutex_);
            relay.servedFds_.erase(std::find(relay.servedFds_.begin(), relay.servedFds_.end(), fd));
        }
    } unlist{*this, fd};
    service();
}

void RelayPlatform::setFarTargetResults(std::deque<uint32_t> results)
{
    std::lock_guard<std::mutex> lock(mutex_);
    results_ = std::move(results);
}

void RelayPlatform::setRdpTarget(uint16_t port)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rdpTarget_ = port;
}

std::vector<FarTargetRequest> RelayPlatform::farTargetRequests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return farTargets_;
}

std::vector<DataConnection> RelayPlatform::dataConnections() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return data_;
}

bool RelayPlatform::waitForDataConnections(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(build_slowdown::scaledMs(timeoutMs)),
                             [&] { return data_.size() >= count; });
}

int RelayPlatform::openDataConnections() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return openData_;
}

bool RelayPlatform::waitForOpenDataConnections(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(build_slowdown::scaledMs(timeoutMs)),
                             [&] { return openData_ == count; });
}

void RelayPlatform::serveRequest(PeerConnection& c, const Bytes& request)
{
    PeerDecoder d(request);
    if (d.u16() != 61) {
        return;
    }
    FarTargetRequest r;
    // After the command: an unused u64, the cloud id u32, another unused u64, the address string,
    // then the port.
    d.u64();
    r.cloudId = d.u32();
    d.u64();
    r.address = d.str();
    r.port = d.u16();
    r.body = request;
    // With the queue empty the result is 1; queued results are used one per request, in order.
    uint32_t result = 1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        farTargets_.push_back(r);
        if (!results_.empty()) {
            result = results_.front();
            results_.pop_front();
        }
    }
    changed_.notify_all();
    c.send(PeerEncoder().u16(62).u64(0).u64(0).u32(result).frame());
    // The connection stays open until the client leaves or the relay stops.
    holdUntilClientLeaves(c, stop_);
}

void RelayPlatform::serveData(PeerConnection& c)
{
    const Bytes header = c.readRaw(64);
    // A header shorter than 64 bytes means the connection ended; it is not recorded.
    if (header.size() != 64) {
        return;
    }
    DataConnection d;
    d.header = header;
    // Header layout: client id at bytes 8–11, cloud id at 12–15, the address as 15 bytes of text
    // at 16–30, the port at 31–32 and the user number at 34–35, all little-endian.
    d.clientId = le32(header, 8);
    d.cloudId = le32(header, 12);
    d.address = PeerDecoder(Bytes(header.begin() + 16, header.begin() + 31)).fixedText(15);
    d.port = le16(header, 31);
    d.userNumber = le16(header, 34);
    // The script is read under the agent's lock before the relay's lock is taken, so the two locks
    // are never held together.
    const AgentScript script = agent_.script();
    uint16_t rdpTarget;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        data_.push_back(d);
        ++openData_;
        rdpTarget = rdpTarget_;
    }
    changed_.notify_all();
    // A port equal to csPort goes to the agent and one equal to sessionPort to the session
    // service. Any other port is piped to rdpTarget, or to the header's own port when no target is
    // set.
    if (d.port == static_cast<uint16_t>(script.csPort)) {
        agent_.serve(c);
    } else if (d.port == script.sessionPort) {
        session_.serve(c, stop_);
    } else {
        pipeToLocalPort(c, rdpTarget != 0 ? rdpTarget : d.port, stop_);
    }
    // The connection is closed before openData_ drops, so a waiter that sees the lower count finds
    // it closed.
    c.close();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --openData_;
    }
    changed_.notify_all();
}

} // namespace peers
