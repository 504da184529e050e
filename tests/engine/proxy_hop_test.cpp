// The proxy hop on a connection: which hops are made, and what the far end
// sees.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/api/CalvoraApi.h"
#include "engine/core/RdpClientObject.h"
#include "engine/core/RecordText.h"
#include "engine/net/ProxyHop.h"
#include "engine_test_support.h"
#include "peers/platform_listener.h"
#include "peers/platform_peer_check.h"
#include "scoped_setting.h"

using peers::Bytes;
using peers::PeerConnection;
using peers::PeerDecoder;
using peers::PlatformListener;

namespace {

// Each test and each case takes a new record, so proxy fields set in one do not carry over to the
// next.
RdpClientObject* newRecord()
{
    apiOnInitLib();
    return apiGetRdpClientObject(apiCreateNewRdpClientSettingById());
}

// A far end that answers peer checks and records each hop it is asked for.
struct HopRecorder {
    // The address and port of each hop request in the order they arrived; checks counts the peer
    // checks that passed.
    std::vector<std::pair<std::string, uint16_t>> hops;
    int checks = 0;

    void operator()(PeerConnection& c)
    {
        // Serves check-and-hop rounds on one connection until any step fails; a short read after
        // the 500 time-out ends it once the engine stops sending.
        while (true) {
            const Bytes request = c.readRaw(64, 500);
            if (request.size() != 64) {
                return;
            }
            c.send(peers::challengeFrame({9, 8, 7, 6}));
            if (c.readRaw(64) != peers::expectedPeerReply({9, 8, 7, 6})) {
                return;
            }
            ++checks;
            Bytes body;
            if (!c.readFrame(body, 500)) {
                return;
            }
            PeerDecoder d(body);
            // A hop body must start with 107 and a zero u64, or the recorder stops without
            // counting a hop.
            if (d.u16() != 107 || d.u64() != 0) {
                return;
            }
            const std::string ip = d.ipv4();
            hops.emplace_back(ip, d.u16());
        }
    }
};

int hopsOn(RdpClientObject* r, HopRecorder& far, const char* target, uint16_t port)
{
    PlatformListener server([&](PeerConnection& c) { far(c); });
    const int fd = connectLoopback(server.port());
    // proxy_end runs over a live loopback connection, so the recorder sees exactly the bytes the
    // engine writes.
    const int rc = proxy_end(r, fd, target, port);
    shutdown(fd, SHUT_WR);
    EXPECT_TRUE(server.waitForFinished(1));
    close(fd);
    return rc;
}

} // namespace

TEST(ProxyHop, WithoutProxiesNothingIsSent)
{
    RdpClientObject* r = newRecord();
    HopRecorder far;
    PlatformListener server([&](PeerConnection& c) { far(c); });
    const int fd = connectLoopback(server.port());
    EXPECT_EQ(proxy_end(r, fd, "10.0.0.1", 8696), 0);
    shutdown(fd, SHUT_WR);
    ASSERT_TRUE(server.waitForFinished(1));
    close(fd);
    // No proxy address is set on a new record, so proxy_end returns 0 and nothing reaches the far
    // end.
    EXPECT_TRUE(server.received().at(0).empty());
}

struct HopCase {
    const char* name;
    const char* firstIp;
    uint16_t firstPort;
    const char* secondIp;
    uint16_t secondPort;
    int checks;
    std::vector<std::pair<std::string, uint16_t>> hops;
};

TEST(ProxyHop, HopsMadeForEachProxySetting)
{
    // A proxy takes part only when both its address and its port are set; with both proxies set
    // the first hop goes to the target and the second to the second proxy, on one connection.
    const HopCase cases[] = {
        {"second proxy only", "", 0, "10.20.30.40", 8696, 1, {{"10.20.30.40", 8696}}},
        {"first proxy only", "127.0.0.1", 7000, "", 0, 1, {{"10.0.0.1", 1234}}},
        {"both: to the target, then the second proxy",
         "127.0.0.1",
         7000,
         "10.20.30.40",
         8696,
         2,
         {{"10.0.0.1", 1234}, {"10.20.30.40", 8696}}},
        {"a proxy needs address and port", "", 7000, "10.20.30.40", 0, 0, {}},
    };
    for (const HopCase& c : cases) {
        SCOPED_TRACE(c.name);
        RdpClientObject* r = newRecord();
        copyText(r->GPrxIp, c.firstIp);
        r->GPrxPort = c.firstPort;
        copyText(r->GPrx2Ip, c.secondIp);
        r->GPrx2Port = c.secondPort;
        HopRecorder far;
        // proxy_end gives 0 in every case, including the one where no hop is made.
        EXPECT_EQ(hopsOn(r, far, "10.0.0.1", 1234), 0);
        EXPECT_EQ(far.checks, c.checks);
        EXPECT_EQ(far.hops, c.hops);
    }
}

TEST(ProxyHop, FailedPeerCheckStopsTheHops)
{
    RdpClientObject* r = newRecord();
    copyText(r->GPrxIp, "127.0.0.1");
    r->GPrxPort = 7000;
    copyText(r->GPrx2Ip, "10.20.30.40");
    r->GPrx2Port = 8696;
    PlatformListener server([](PeerConnection& c) {
        c.readRaw(64);
        c.send(peers::challengeFrame({1, 2, 3, 4}, 13));
        // The server keeps listening for 300 after the bad challenge, so any reply or hop the
        // engine still sent would appear in received().
        c.readRaw(64, 300);
    });
    const int fd = connectLoopback(server.port());
    // The failed peer check ends proxy_end with 2, and no hop follows it.
    EXPECT_EQ(proxy_end(r, fd, "10.0.0.1", 1234), 2);
    shutdown(fd, SHUT_WR);
    ASSERT_TRUE(server.waitForFinished(1));
    close(fd);
    EXPECT_EQ(server.received().at(0).size(), 64u); // only the first "cloudreq"
}

TEST(ProxyHop, FirstProxyIsResolvedForTheCaller)
{
    RdpClientObject* r = newRecord();
    struct addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* result = nullptr;
    int error = -1;
    // With no first proxy, proxy_bgn returns 0 and leaves the result null, so the caller resolves
    // the target itself.
    EXPECT_EQ(proxy_bgn(r, &hints, &result, &error), 0);
    EXPECT_EQ(result, nullptr);
    copyText(r->GPrxIp, "127.0.0.1");
    r->GPrxPort = 7000;
    EXPECT_EQ(proxy_bgn(r, &hints, &result, &error), 1);
    ASSERT_EQ(error, 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_port), 7000);
    freeaddrinfo(result);
}

TEST(ProxyHop, BuiltInFirstProxyChoice)
{
    RdpClientObject* r = newRecord();
    rdptest::ScopedSetting privateAddress("QEV_ENGINE_PROXY_PRIVATE_TEST_ADDR", nullptr);
    rdptest::ScopedSetting publicAddresses("QEV_ENGINE_PROXY_PUBLIC_ADDRS", nullptr);
    rdptest::ScopedSetting port("QEV_ENGINE_PROXY_PORT", nullptr);
    // With all three settings absent, SetPrxSrv picks no first proxy.
    SetPrxSrv(r, "10.0.0.1");
    EXPECT_STREQ(r->GPrxIp, ""); // none configured by default

    privateAddress.set("192.168.7.7");
    publicAddresses.set("1.1.1.1,2.2.2.2");
    port.set("9000");
    SetPrxSrv(r, "10.0.0.1");
    EXPECT_STREQ(r->GPrxIp, "192.168.7.7");
    EXPECT_EQ(r->GPrxPort, 9000);
    // A public target gets one of the listed public addresses, and the test accepts either one.
    SetPrxSrv(r, "8.8.8.8");
    EXPECT_TRUE(std::string(r->GPrxIp) == "1.1.1.1" || std::string(r->GPrxIp) == "2.2.2.2");
}
