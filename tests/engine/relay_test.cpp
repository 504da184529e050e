// The local relay against the fake platform's relay side: listener ports,
// far-target results, cloudclt headers, the clean session, the ends of a
// relay connection, foreign local processes and the reset.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <thread>
#include <vector>

#include "agent_expected_bytes.h"
#include "agent_test_support.h"
#include "engine/listen/RelayListener.h"
#include "engine/relay/FarTarget.h"
#include "engine/relay/RelayMessages.h"
#include "engine/relay/RelayPeers.h"
#include "peers/fake_agent_routes.h"
#include "peers/fake_platform_support.h"
#include "peers/platform_listener.h"
#include "engine/net/SocketIo.h"

namespace {

using peers::Bytes;
using peers::PeerEncoder;

class Relay : public ::testing::Test {
protected:
    void SetUp() override
    {
        useShortAgentTimes();
        useShortCloudTimes();
        agent.setScript(peers::AgentScript{});
        r = newAgentRecord();
        CriticalSectionGuard guard(r->GLock);
        copyText(r->GCldpltIp, "127.0.0.1");
        r->GCldpltPort = platform.port();
        r->GCsport = 7300;
    }
    void TearDown() override
    {
        EXPECT_TRUE(endConnection(r));
        if (listenThread.joinable()) {
            listenThread.join();
        }
        agent.stop();
        agentTuning() = AgentTuning{};
        unsetenv("QEV_ENGINE_RELAY_FIRST_PORT");
    }
    void listen(uint16_t firstPort = 0)
    {
        if (firstPort == 0) {
            firstPort = static_cast<uint16_t>(freeLoopbackPort());
        }
        setenv("QEV_ENGINE_RELAY_FIRST_PORT", std::to_string(firstPort).c_str(), 1);
        listenThread = std::thread([this] { serveRelayListener(r); });
        ASSERT_TRUE(eventually([this] { return r->GListenSock.load() >= 0 && r->GListenPort != 0; }));
        ASSERT_TRUE(platform.waitForCloudFrames(33, 1, 3000));
    }
    void startAgent() { ASSERT_EQ(startRdpClientToCommunicationThread(r), 0); }
    // An RDP connection as FreeRDP's relay makes it: the tunnel upstream.
    int rdpUpstream() { return connectTunnelUpstream(rdp::UpstreamRequest{r, -1}); }
    // Points the record at its relay and at an RDP port, as the logon does.
    void loggedOn(uint16_t rdpPort)
    {
        CriticalSectionGuard guard(r->GLock);
        copyText(r->GBufSvrIp, "127.0.0.1");
        r->GSvrPort = r->GListenPort;
        r->GRdpPort = rdpPort;
        r->GSessionPort = 7400;
        copyText(r->GBufUsr, "sessusr_0012345");
    }

    peers::FakePlatform platform;
    peers::FakeAgent agent;
    peers::FakeSessionService session;
    peers::RelayPlatform relay{platform, agent, session};
    peers::PlatformListener echoServer{echoUntilClosed};
    RdpClientObject* r = nullptr;
    std::thread listenThread;
};

TEST_F(Relay, AgentConnectionReachesTheAgentWithFarTargetAndHeaderFirst)
{
    listen();
    startAgent();
    ASSERT_TRUE(agent.waitForFrames(286, 1, 3000));
    const auto targets = relay.farTargetRequests();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].body, PeerEncoder().u16(61).u64(0).u32(2002).u64(0).str("127.0.0.1").u16(7300).body());
    const auto data = relay.dataConnections();
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].clientId, 1001u);
    EXPECT_EQ(data[0].cloudId, 2002u);
    EXPECT_EQ(data[0].address, "127.0.0.1");
    EXPECT_EQ(data[0].port, 7300);
    EXPECT_EQ(data[0].userNumber, 0);
    EXPECT_EQ(data[0].header[33], 0);
    EXPECT_EQ(data[0].header[40], 1);
    EXPECT_EQ(Bytes(data[0].header.begin() + 41, data[0].header.end()), Bytes(23, 0));
    // The logon the agent thread sent right after its relay target frame
    // reached the agent whole, after the header.
    EXPECT_EQ(agent.framesOf(286)[0].connection, 1);
    EXPECT_EQ(r->GConnType, 5);
    EXPECT_EQ(r->GConnMode.load(), 2);
    EXPECT_TRUE(platform.waitForCloudFrames(70, 1, 2000));
}

// Four ports of 127.0.0.1 in a row, held by the test from the start: the
// first three listened on, as ports in use; the fourth bound and not
// listened on. All with SO_REUSEADDR, as the relay listener binds: a
// connection lingering in TIME_WAIT on one of them does not stand in the
// way, a listener with SO_REUSEADDR is refused on the three listening ones
// and may take the fourth, and while the fourth is held neither the system's
// choice of a free port nor a socket without SO_REUSEADDR lands on it.
class HeldPortRun {
public:
    static constexpr int kInUse = 3;

    HeldPortRun()
    {
        for (int tries = 0; tries < 50 && fds_.empty(); ++tries) {
            const uint16_t base = freeLoopbackPort();
            if (base == 0 || base > 65535 - kInUse) {
                continue;
            }
            for (int i = 0; i <= kInUse; ++i) {
                const int fd = holdPort(static_cast<uint16_t>(base + i), i < kInUse);
                if (fd < 0) {
                    release();
                    break;
                }
                fds_.push_back(fd);
            }
            if (!fds_.empty()) {
                first_ = base;
            }
        }
    }
    ~HeldPortRun() { release(); }
    HeldPortRun(const HeldPortRun&) = delete;
    HeldPortRun& operator=(const HeldPortRun&) = delete;

    bool held() const { return !fds_.empty(); }
    uint16_t first() const { return first_; }
    uint16_t firstFree() const { return static_cast<uint16_t>(first_ + kInUse); }
    // Lets go of the fourth port once a listener has it.
    void releaseFree()
    {
        if (fds_.size() > kInUse) {
            close(fds_.back());
            fds_.pop_back();
        }
    }

private:
    static int holdPort(uint16_t port, bool listening)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
            bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || (listening && ::listen(fd, 1) != 0)) {
            if (fd >= 0) {
                close(fd);
            }
            return -1;
        }
        return fd;
    }
    void release()
    {
        for (int fd : fds_) {
            close(fd);
        }
        fds_.clear();
    }

    std::vector<int> fds_;
    uint16_t first_ = 0;
};

TEST_F(Relay, ListenerSkipsPortsInUseAndTheAgentFollowsIt)
{
    HeldPortRun ports;
    ASSERT_TRUE(ports.held());
    listen(ports.first());
    EXPECT_EQ(r->GListenPort, ports.firstFree());
    ports.releaseFree();
    startAgent();
    ASSERT_TRUE(agent.waitForFrames(286, 1, 3000));
    EXPECT_EQ(readRecordTextLocked(r, r->GBufSvrIp), "127.0.0.1");
    EXPECT_EQ(r->GSvrPort, ports.firstFree());
}

TEST_F(Relay, RefusedFarTargetIsTriedThreeTimesThenGives400)
{
    relay.setFarTargetResults({100, 100, 100});
    listen();
    const auto t0 = std::chrono::steady_clock::now();
    startAgent();
    ASSERT_TRUE(eventually([&] { return codeRaised(r, 400); }, 3000));
    EXPECT_GE(msSince(t0), 2 * relayTuning().farTargetPauseMs - 20);
    EXPECT_EQ(relay.farTargetRequests().size(), 3u);
    EXPECT_TRUE(relay.dataConnections().empty());
}

TEST_F(Relay, FarTargetResultsOtherThan100AreAccepted)
{
    relay.setFarTargetResults({1, 2, 100, 0});
    EXPECT_EQ(callserver(r, "127.0.0.1", 7300), FAR_TARGET_OPENED);
    EXPECT_EQ(callserver(r, "127.0.0.1", 7300), FAR_TARGET_OPENED);
    EXPECT_EQ(callserver(r, "127.0.0.1", 7300), FAR_TARGET_REFUSED);
    EXPECT_EQ(callserver(r, "127.0.0.1", 7300), FAR_TARGET_OPENED);
}

TEST_F(Relay, AnUnresolvablePlatformGives400AtOnce)
{
    listen();
    // An empty name fails in the resolver itself, without asking a DNS server.
    writeRecordTextLocked(r, r->GCldpltIp, sizeof(r->GCldpltIp), "");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(callserver(r, "127.0.0.1", 7300), FAR_TARGET_NO_SOCKET);
    startAgent();
    ASSERT_TRUE(eventually([&] { return codeRaised(r, 400); }, 3000));
    EXPECT_LT(msSince(t0), relayTuning().farTargetPauseMs + 500);
}

TEST_F(Relay, AForeignLocalProcessIsRefused)
{
    listen();
    const int fd = connectLoopback(r->GListenPort);
    ASSERT_GE(fd, 0);
    uint8_t frame[64];
    const size_t n = build_relay_target_frame(frame, sizeof(frame), "127.0.0.1", 7300);
    ASSERT_EQ(send(fd, frame, n, MSG_NOSIGNAL), static_cast<ssize_t>(n));
    const Bytes logon = PeerEncoder().u16(286).u32(0).frame();
    send(fd, logon.data(), logon.size(), MSG_NOSIGNAL);
    struct timeval tv = {3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0); // closed by the relay
    close(fd);
    EXPECT_TRUE(relay.farTargetRequests().empty());
    EXPECT_TRUE(agent.frames().empty());
    // One that never names a target is dropped without a code too.
    relayTuning().shortIoTimeoutMs = 200;
    const int silent = connectLoopback(r->GListenPort);
    ASSERT_GE(silent, 0);
    setsockopt(silent, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    EXPECT_EQ(recv(silent, &byte, 1, 0), 0);
    close(silent);
    EXPECT_FALSE(codeRaised(r, 400));
}

int threadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(tasks);
    }
    return count;
}

// True once the far end has closed the socket (or reset it).
bool closedByPeer(int fd)
{
    char byte;
    const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// A local process opening many connections, silent ones and ones that send
// a byte now and then, gets no thread for any of them; each is gone within
// the first-frame deadline, and the engine's own connection made during the
// flood is relayed as usual.
TEST_F(Relay, AFloodOfSilentAndSlowForeignConnectionsHoldsNoThreadsAndLetsTheEnginesThrough)
{
    const RelayTuning saved = relayTuning();
    relayTuning().shortIoTimeoutMs = 1500;
    relayTuning().maxWaitingConnections = 8;
    listen();
    loggedOn(echoServer.port());
    relay.setRdpTarget(echoServer.port());
    const int before = threadCount();

    std::vector<int> silent, slow;
    for (int i = 0; i < 150; ++i) {
        const int fd = connectLoopback(r->GListenPort);
        ASSERT_GE(fd, 0);
        (i % 5 == 0 ? slow : silent).push_back(fd);
    }
    const auto t0 = std::chrono::steady_clock::now();
    const int fd = rdpUpstream();
    ASSERT_GE(fd, 0);
    int most = threadCount();
    std::vector<bool> gone(silent.size() + slow.size(), false);
    size_t left = gone.size();
    while (left > 0 && msSince(t0) < 6000) {
        for (size_t i = 0; i < slow.size(); ++i) {
            if (!gone[silent.size() + i]) {
                send(slow[i], "x", 1, MSG_NOSIGNAL);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        most = std::max(most, threadCount());
        for (size_t i = 0; i < gone.size(); ++i) {
            const int s = i < silent.size() ? silent[i] : slow[i - silent.size()];
            if (!gone[i] && closedByPeer(s)) {
                gone[i] = true;
                --left;
            }
        }
    }
    const long long allGoneMs = msSince(t0);
    EXPECT_EQ(left, 0u);
    // The deadline, plus a generous allowance for a loaded machine.
    EXPECT_LT(allGoneMs, 1500 + 3000);
    // The engine's connection's relay thread and a few short helpers at most.
    EXPECT_LE(most, before + 10);
    EXPECT_TRUE(relay.waitForDataConnections(2, 5000));
    EXPECT_FALSE(closedByPeer(fd));
    for (int s : silent) {
        close(s);
    }
    for (int s : slow) {
        close(s);
    }
    close(fd);
    relayTuning() = saved;
}

// The deadline holds for the whole relay target frame, not for each read: a
// frame that comes a byte at a time ends at the deadline.
TEST_F(Relay, AFirstFrameTrickledInIsCutOffAtItsDeadline)
{
    const RelayTuning saved = relayTuning();
    relayTuning().shortIoTimeoutMs = 1000;
    listen();
    loggedOn(echoServer.port());
    const int fd = connectLoopback(r->GListenPort);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(announceRelayPeer(r, fd));
    uint8_t frame[64];
    const size_t n = build_relay_target_frame(frame, sizeof(frame), "127.0.0.1", echoServer.port());
    const auto t0 = std::chrono::steady_clock::now();
    bool closed = false;
    for (size_t i = 0; i < n && !closed; ++i) {
        send(fd, frame + i, 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        closed = closedByPeer(fd);
    }
    while (!closed && msSince(t0) < 6000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        closed = closedByPeer(fd);
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(msSince(t0), 1000 + 2500);
    EXPECT_TRUE(relay.farTargetRequests().empty());
    close(fd);
    relayTuning() = saved;
}

TEST_F(Relay, AnEngineConnectionToAnotherHostPortIsRefused)
{
    listen();
    loggedOn(echoServer.port());
    {
        CriticalSectionGuard guard(r->GLock);
        r->GRdpPort = 3389;
    }
    // Announced as the engine's, but naming a port the engine never uses.
    const int fd = connectTunnelUpstream(rdp::UpstreamRequest{r, -1});
    ASSERT_GE(fd, 0);
    {
        CriticalSectionGuard guard(r->GLock);
        r->GRdpPort = echoServer.port();
    }
    struct timeval tv = {3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
    close(fd);
    EXPECT_TRUE(relay.farTargetRequests().empty());
}

// A loop of an earlier connection that reached this connection's listener
// (the same local port, later) would speak under this connection's ids: the
// listener takes only what this record's own sockets announced.
TEST_F(Relay, AnotherConnectionsSocketIsRefused)
{
    listen();
    loggedOn(echoServer.port());
    RdpClientObject* earlier = newAgentRecord();
    {
        CriticalSectionGuard guard(earlier->GLock);
        copyText(earlier->GBufSvrIp, "127.0.0.1");
        earlier->GSvrPort = r->GListenPort;
        earlier->GRdpPort = echoServer.port();
    }
    const int fd = connectTunnelUpstream(rdp::UpstreamRequest{earlier, -1});
    ASSERT_GE(fd, 0);
    struct timeval tv = {3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
    close(fd);
    EXPECT_TRUE(relay.farTargetRequests().empty());
    EXPECT_TRUE(endConnection(earlier));
}

TEST_F(Relay, TheFirstRdpConnectionCleansTheSessionOnceAndCarriesTheUserNumber)
{
    listen();
    loggedOn(echoServer.port());
    relay.setRdpTarget(echoServer.port());
    const int first = rdpUpstream();
    ASSERT_GE(first, 0);
    ASSERT_TRUE(relay.waitForDataConnections(2, 3000));
    const int second = rdpUpstream();
    ASSERT_GE(second, 0);
    ASSERT_TRUE(relay.waitForDataConnections(3, 3000));
    // Both RDP connections carry bytes both ways.
    for (int fd : {first, second}) {
        ASSERT_EQ(send(fd, "ping", 4, MSG_NOSIGNAL), 4);
        char back[4];
        ASSERT_EQ(recv_exact(fd, back, 4, 3000), 0);
        EXPECT_EQ(std::string(back, 4), "ping");
    }
    EXPECT_EQ(session.requests().size(), 1u);
    EXPECT_EQ(session.requests()[0], PeerEncoder().u16(51).u32(0).str("sessusr_0012345").u16(0).body());
    const auto data = relay.dataConnections();
    EXPECT_EQ(data[0].port, 7400);
    EXPECT_EQ(data[0].userNumber, 0);
    EXPECT_EQ(data[1].port, echoServer.port());
    EXPECT_EQ(data[1].userNumber, 12345);
    EXPECT_EQ(data[2].userNumber, 12345);
    close(first);
    close(second);
}

TEST_F(Relay, ASessionServiceThatHoldsItsShortAnswerDoesNotHoldTheRdpConnection)
{
    relayTuning().shortIoTimeoutMs = 300;
    session.setAnswer(3, true);
    listen();
    loggedOn(echoServer.port());
    relay.setRdpTarget(echoServer.port());
    const auto t0 = std::chrono::steady_clock::now();
    const int fd = rdpUpstream();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(relay.waitForDataConnections(2, 3000));
    EXPECT_LT(msSince(t0), 2000);
    EXPECT_EQ(relay.dataConnections()[1].port, echoServer.port());
    close(fd);
}

TEST_F(Relay, ALocalCloseGives409AndClosesTheDataConnection)
{
    listen();
    loggedOn(echoServer.port());
    relay.setRdpTarget(echoServer.port());
    const int fd = rdpUpstream();
    ASSERT_TRUE(relay.waitForDataConnections(2, 3000));
    ASSERT_TRUE(eventually([&] { return relay.openDataConnections() >= 1; }));
    close(fd);
    ASSERT_TRUE(eventually([&] { return codeRaised(r, 409); }, 3000));
    EXPECT_TRUE(relay.waitForOpenDataConnections(0, 3000));
}

TEST_F(Relay, APlatformCloseGives411)
{
    RefusingPort nowhere;
    listen();
    loggedOn(echoServer.port());
    relay.setRdpTarget(nowhere.port()); // the platform cannot reach the host
    const int fd = rdpUpstream();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(eventually([&] { return codeRaised(r, 411); }, 3000));
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
    close(fd);
}

TEST_F(Relay, AResetStopsTheListenerTheRelayThreadsAndTheAgent)
{
    listen();
    startAgent();
    ASSERT_TRUE(agent.waitForFrames(286, 1, 3000));
    const uint16_t port = r->GListenPort;
    simulateReset(r);
    ASSERT_TRUE(eventually([&] { return runningRecordThreads(r) == 0; }, 1500));
    EXPECT_EQ(r->GListenSock.load(), -1);
    EXPECT_EQ(connectLoopback(port), -1);
    EXPECT_TRUE(agent.waitForOpenConnections(0, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * agentTuning().reconnectPauseMs));
    EXPECT_EQ(agent.connections(), 1);
    EXPECT_FALSE(codeRaised(r, 409));
    EXPECT_FALSE(codeRaised(r, 411));
}

} // namespace
