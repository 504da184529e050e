// Both host-agent modes end to end: engine -> fake platform (probe,
// registration, far target, data connections) / fake gateway (check, QJW1,
// QJW5) -> fake agent and a real RDP server (FreeRDP's shadow server).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent_expected_bytes.h"
#include "agent_session_fixture.h"
#include "peers/fake_agent_routes.h"
#include "rdp_shadow_server.h"

using namespace std::chrono_literals;
using peers::Bytes;
using peers::PeerEncoder;

namespace {

// One event the callback received: its type and wParam, kept so the test thread can poll for it.
struct Seen {
    int32_t type;
    int64_t wParam;
};
// Guards g_seen, which onEvent appends to and seen() scans; SetUp clears it so events from an
// earlier test never match.
std::mutex g_seenMutex;
std::vector<Seen> g_seen;

// Records every event, and answers the client-start event by starting the RDP client at 1024x768,
// the width expectScreen then checks in the frame buffer.
int64_t onEvent(int64_t handle, int32_t type, int64_t wParam, int64_t, const char*, int64_t, void*)
{
    {
        std::lock_guard<std::mutex> lock(g_seenMutex);
        g_seen.push_back({type, wParam});
    }
    // The application's answer to the client-start event.
    if (type == EVENT_HANDLE_CLIENT_START_ACTION) {
        apiOnSetRdpClientStart(handle, 1024, 768, nullptr);
    }
    return 0;
}

// True once an event of this type arrived; the default -99999 matches any wParam, while any other
// value must equal the event's wParam, so seen(EVENT_HANDLE_SEND_MSG_COMMAND, 0) needs wParam 0.
bool seen(int32_t type, int64_t wParam = -99999)
{
    std::lock_guard<std::mutex> lock(g_seenMutex);
    return std::any_of(g_seen.begin(), g_seen.end(),
                       [&](const Seen& s) { return s.type == type && (wParam == -99999 || s.wParam == wParam); });
}

class AgentModesE2E : public AgentSessionFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(makeScratch("agent-e2e"));
        ASSERT_TRUE(server_.start()) << server_.error();
        // Icon chunks per key: two for icon-ledger, which two of sampleApps() share, and one for
        // icon-reports, read back as iconLen 2, 1 and 2 for table entries 0, 1 and 3.
        peers::AgentScript script;
        script.icons["icon-ledger"] = {Bytes{'L', '1'}, Bytes{'L', '2'}};
        script.icons["icon-reports"] = {Bytes{'R'}};
        scriptAgent(server_.port(), script);
        {
            std::lock_guard<std::mutex> lock(g_seenMutex);
            g_seen.clear();
        }
    }
    void TearDown() override
    {
        // Ends the record and the agent while the RDP server is still up, and removes the scratch
        // folder last.
        endRecordAndAgent(5000);
        server_.stop();
        removeScratch();
    }

    void probeAnswers(const std::string& gatewayIp, uint16_t gatewayPort)
    {
        // What the fake platform's probe returns: the gateway test gives the fake gateway's
        // address, the relay test an empty address and port 0; csPort follows the agent's script
        // so both modes reach the same agent.
        peers::ProbeScript probe;
        probe.gatewayIp = gatewayIp;
        probe.gatewayPort = gatewayPort;
        probe.csPort = static_cast<uint16_t>(agent_.script().csPort);
        platform_.setProbe(probe);
    }

    // Creates the connection as the wrapper does and starts its threads.
    void startConnection() { startRecord(onEvent, 1024, 768); }

    // The session is up and the frame buffer holds the server's screen.
    void expectScreen()
    {
        ASSERT_TRUE(eventually([] { return seen(EVENT_HANDLE_SEND_MSG_COMMAND, 0); }, 20000));
        ASSERT_TRUE(eventually([] { return seen(EVENT_HANDLE_CON_RESULT); }, 20000)) << server_.log();
        // Paints the server's root window so the frame buffer has a known colour to look for.
        ASSERT_EQ(server_.runX({"xsetroot", "-solid", "#2080C0"}), 0);
        const int64_t h = record_->CliIndex;
        EXPECT_TRUE(eventually(
            [h] {
                int w = 0, hh = 0, bpp = 0;
                // Waits until the frame buffer exists at the asked width of 1024.
                if (apiGetRdpClientGdiData(h, &w, &hh, &bpp) != 1 || w != 1024) {
                    return false;
                }
                const uint8_t* p = apiGetRdpClientGdiBuffer(h);
                // Middle pixel at 4 bytes per pixel: for 1024x768 that is (384*1024 + 512)*4 =
                // 1574912; bytes 2, 1 and 0 hold red, green and blue, each allowed 8 off 0x20,
                // 0x80 and 0xC0.
                const uint8_t* mid = p + (static_cast<size_t>(hh / 2) * w + w / 2) * 4;
                return p && std::abs(mid[2] - 0x20) <= 8 && std::abs(mid[1] - 0x80) <= 8 &&
                       std::abs(mid[0] - 0xC0) <= 8;
            },
            10000));
    }

    void expectTableAndIcons()
    {
        // Four entries, one per sampleApps() application, the first being Ledger.
        EXPECT_EQ(apiGetRdpClientGCldAppInfoLen(record_->CliIndex), 4);
        const tagCLDAPPINFO_* t = apiGetRdpClientGCldappinfoBuf(record_->CliIndex);
        EXPECT_STREQ(t[0].name, "Ledger");
        EXPECT_TRUE(eventually([&] {
            // The icon lengths are filled in while the session runs, so they are read under the
            // record's lock.
            CriticalSectionGuard guard(record_->GLock);
            return t[0].iconLen == 2 && t[1].iconLen == 1 && t[3].iconLen == 2;
        }));
    }

    rdptest::ShadowServer server_;
    peers::FakeGateway gateway_;
};

TEST_F(AgentModesE2E, GatewayModeLogsOnAndTunnelsRdpToTheHost)
{
    peers::GatewayTunnel tunnel(gateway_, agent_);
    probeAnswers("127.0.0.1", gateway_.port());
    startConnection();
    expectScreen();
    expectTableAndIcons();
    // One greeting and one check, and the first tunnel request must match byte for byte the one
    // the fakes' encoder builds for the shadow server's port, session port 7400 and the session
    // user.
    EXPECT_EQ(tunnel.greetings(), 1);
    ASSERT_TRUE(tunnel.waitForTunnelRequests(1, 1000));
    EXPECT_EQ(tunnel.tunnelRequests()[0],
              expectedTunnelRequest("apps.host.test", static_cast<uint16_t>(server_.port()), 7400, "sessusr_0012345"));
    EXPECT_EQ(gateway_.checks(), 1);
    // The same exit value endConnection stores, set before TearDown waits for the record's
    // threads.
    record_->GToExit.store(2);
}

TEST_F(AgentModesE2E, RelayModeCarriesAgentCleanSessionAndRdpThroughThePlatform)
{
    peers::FakeSessionService session;
    peers::RelayPlatform relay(platform_, agent_, session);
    const uint16_t firstPort = static_cast<uint16_t>(rdptest::freeTcpPort());
    // The relay's listening port starts from this free port; GListenPort must not be below it, and
    // removeScratch unsets the variable.
    setenv("QEV_ENGINE_RELAY_FIRST_PORT", std::to_string(firstPort).c_str(), 1);
    // An empty gateway address and port 0 in the probe; in this case the engine then goes through
    // the platform's relay.
    probeAnswers("", 0);
    startConnection();
    expectScreen();
    expectTableAndIcons();
    EXPECT_GE(record_->GListenPort, firstPort);

    const uint16_t rdpPort = static_cast<uint16_t>(server_.port());
    // Far targets for the agent's cs port, then RDP, then the session port:
    // the clean session runs once the RDP target is open, before the RDP
    // data connection.
    const std::vector<peers::FarTargetRequest> targets = relay.farTargetRequests();
    ASSERT_GE(targets.size(), 3u);
    EXPECT_EQ(targets[0].port, 7300);
    EXPECT_EQ(targets[1].port, rdpPort);
    EXPECT_EQ(targets[2].port, 7400);
    for (const auto& t : targets) {
        EXPECT_EQ(t.cloudId, 2002u);
        EXPECT_EQ(t.address, "127.0.0.1");
        EXPECT_EQ(t.body.size(), 37u);
    }
    // One clean session, carrying the session user.
    ASSERT_TRUE(session.waitForRequests(1, 1000));
    EXPECT_EQ(session.requests().size(), 1u);
    // Type 51, a zero u32, the session user as a length-prefixed string and a zero u16.
    EXPECT_EQ(session.requests()[0], PeerEncoder().u16(51).u32(0).str("sessusr_0012345").u16(0).body());

    // The RDP data connection's header, byte for byte: user number 12345
    // from "sessusr_0012345".
    const std::vector<peers::DataConnection> data = relay.dataConnections();
    auto rdp = std::find_if(data.begin(), data.end(), [&](const auto& d) { return d.port == rdpPort; });
    ASSERT_NE(rdp, data.end());
    const Bytes header = expectedCloudcltHeader(1001, 2002, "127.0.0.1", rdpPort, 12345);
    EXPECT_EQ(rdp->header, header);
    auto cleaning = std::find_if(data.begin(), data.end(), [](const auto& d) { return d.port == 7400; });
    // The clean session's data connection, on port 7400, must come before the RDP one in the
    // recorded order.
    EXPECT_LT(cleaning - data.begin(), rdp - data.begin());
    auto cs = std::find_if(data.begin(), data.end(), [](const auto& d) { return d.port == 7300; });
    ASSERT_NE(cs, data.end());
    // The agent's cs-port connection carries user number 0, unlike the RDP one's 12345.
    EXPECT_EQ(cs->userNumber, 0);
    // The first relay connection reported relay mode on the cloud connection.
    EXPECT_EQ(record_->GConnType, 5);
    EXPECT_TRUE(platform_.waitForCloudFrames(70, 1, 2000));
    record_->GToExit.store(2);
}

} // namespace
