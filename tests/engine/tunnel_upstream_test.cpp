// The tunnel connector FreeRDP's every connection goes through: what the
// gateway or the relay sees first on a fresh upstream, and what the
// connector does with the gateway's answer.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include "agent_expected_bytes.h"
#include "agent_test_support.h"
#include "engine/net/SocketIo.h"
#include "peers/fake_agent_routes.h"
#include "peers/platform_listener.h"

namespace {

using peers::Bytes;

// Each test gets a new agent record with short agent times. The record carries an application
// host, a user and an RDP port aimed at an echo server, so bytes that pass through the tunnel come
// back unchanged.
class TunnelUpstream : public ::testing::Test {
protected:
    void SetUp() override
    {
        useShortAgentTimes();
        r = newAgentRecord();
        CriticalSectionGuard guard(r->GLock);
        copyText(r->GBufAppserver, "apps.host.test");
        copyText(r->GBufUsr, "sessusr_0012345");
        // In relay mode the connector asks the relay for this port: its two bytes close the
        // 19-byte relay frame checked below.
        r->GRdpPort = echoServer.port();
        r->GSessionPort = 7400;
    }
    // Gateway mode fills GDesSvrIp with the loopback address and relay mode leaves it empty. Both
    // modes send the connection to loopback on the given port.
    void aimAt(uint16_t port, bool gatewayMode)
    {
        CriticalSectionGuard guard(r->GLock);
        copyText(r->GDesSvrIp, gatewayMode ? "127.0.0.1" : "");
        copyText(r->GBufSvrIp, "127.0.0.1");
        r->GSvrPort = port;
    }
    // Returns the connected socket, or -1 when nothing accepts the connection, as
    // NoServerGivesNoSocket expects.
    int upstream() { return connectTunnelUpstream(rdp::UpstreamRequest{r, -1}); }

    peers::PlatformListener echoServer{echoUntilClosed};
    peers::FakeGateway gateway;
    peers::FakeAgent agent;
    peers::GatewayTunnel tunnel{gateway, agent};
    RdpClientObject* r = nullptr;
};

// Whatever the gateway answers, the connection goes on to carry RDP bytes.
TEST_F(TunnelUpstream, TheGatewayGetsExactly123BytesAndAnyReplyLetsRdpThrough)
{
    // Two passes, with reply values 1 and 0, so a positive answer and a zero answer are each shown
    // to let RDP bytes through.
    for (uint64_t value : {1ull, 0ull}) {
        tunnel.setTunnelReply(7, value);
        aimAt(gateway.port(), true);
        const int fd = upstream();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, "rdp!", 4, MSG_NOSIGNAL), 4);
        char back[4];
        // recv_exact gives 0 once all four bytes arrive within 3000 ms, proving the echo server is
        // reached through the gateway.
        ASSERT_EQ(recv_exact(fd, back, 4, 3000), 0);
        EXPECT_EQ(std::string(back, 4), "rdp!");
        close(fd);
    }
    // One request is recorded per pass. Each must be exactly 123 bytes whatever the reply to the
    // one before.
    ASSERT_TRUE(tunnel.waitForTunnelRequests(2, 1000));
    for (const Bytes& request : tunnel.tunnelRequests()) {
        EXPECT_EQ(request.size(), 123u);
    }
}

TEST_F(TunnelUpstream, AGatewayThatClosesStillHandsTheSocketToFreeRdp)
{
    // Reads the 123-byte request, then returns without any reply, which ends the connection.
    peers::PlatformListener closer([](peers::PeerConnection& c) { c.readRaw(123, 2000); });
    aimAt(closer.port(), true);
    const int fd = upstream();
    ASSERT_GE(fd, 0);
    char byte;
    // A recv result of 0 is end of stream: the socket was still handed back, and the close shows
    // on it.
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
    close(fd);
}

TEST_F(TunnelUpstream, InRelayModeTheFirst19BytesAreTheRelayTargetFrame)
{
    peers::PlatformListener recorder([](peers::PeerConnection& c) { c.readRaw(19, 2000); });
    aimAt(recorder.port(), false);
    const int fd = upstream();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(recorder.waitForFinished(1, 3000));
    const uint16_t port = echoServer.port();
    Bytes expected = {0x0F,
                      0,
                      0,
                      0,
                      0x09,
                      0,
                      0,
                      0,
                      '1',
                      '2',
                      '7',
                      '.',
                      '0',
                      '.',
                      '0',
                      '.',
                      '1',
                      static_cast<uint8_t>(port),
                      static_cast<uint8_t>(port >> 8)};
    EXPECT_EQ(recorder.received()[0], expected);
    close(fd);
}

TEST_F(TunnelUpstream, NoServerGivesNoSocket)
{
    // No listener accepts on this port, so the connect is refused and upstream() gives -1.
    RefusingPort nowhere;
    aimAt(nowhere.port(), true);
    EXPECT_EQ(upstream(), -1);
}

} // namespace
