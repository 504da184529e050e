// The listen thread through the engine's interface: selection, then the
// cloud connection in gateway or relay mode, and every selection failure
// reaching the callback with its status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/CalvoraEvents.h"
#include "engine/listen/ListenThread.h"
#include "engine/platform/PlatformSelection.h"
#include "peers/fake_cloud_centre.h"
#include "peers/fake_gateway.h"
#include "peers/fake_platform.h"
#include "peers/platform_peer_check.h"
#include "scoped_setting.h"
#include "selection_test_support.h"

namespace {

// Sets all five built-in centre names at once, filling the unused slots with a name that does not
// resolve, so no value from an earlier case is left in any slot.
void centreNames(const std::vector<std::string>& names, uint16_t port)
{
    const char* vars[] = {"QEV_ENGINE_CLOUD_CENTRE_1", "QEV_ENGINE_CLOUD_CENTRE_2", "QEV_ENGINE_CLOUD_CENTRE_3",
                          "QEV_ENGINE_CLOUD_CENTRE_4", "QEV_ENGINE_CLOUD_CENTRE_5"};
    for (size_t i = 0; i < 5; ++i) {
        setenv(vars[i], i < names.size() ? names[i].c_str() : "nonexistent.invalid", 1);
    }
    setenv("QEV_ENGINE_CLOUD_CENTRE_PORT", std::to_string(port).c_str(), 1);
}

class ListenThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        useShortSelectionTimes();
        useShortCloudTimes();
        record = newRecord();
    }

    // Asks the listen thread to exit and waits until its cloud socket is closed, so no thread from
    // one test is still running in the next.
    void TearDown() override
    {
        record->GToExit = 2;
        EXPECT_TRUE(eventually([this] { return record->GCldSock.load() == -1; }));
    }

    // The listen thread is started through the public interface; 1 is its success result.
    void start() { ASSERT_EQ(apiStartRdpClientListenProc(record->CliIndex, 0, 0), 1); }

    RdpClientObject* record = nullptr;
};

} // namespace

// A platform address given directly skips discovery. The fake platform's probe answer names no
// gateway, so the registration goes out in relay mode and GDesSvrIp stays empty.
TEST_F(ListenThread, AGivenPlatformWithoutGatewayRegistersInRelayMode)
{
    peers::FakePlatform platform;
    apiSetRdpClientGCloudmode(record->CliIndex, 1);
    apiSetRdpClientGCldpltaddr(record->CliIndex, "127.0.0.1", platform.port());
    start();

    ASSERT_TRUE(platform.waitForCloudFrames(33, 1, 3000));
    ASSERT_TRUE(eventually([this] {
        CriticalSectionGuard guard(record->GLock);
        // The two ids are the ones the fake platform hands back on registration.
        return record->GUniqueIdClt == 1001 && record->GUniqueIdCld == 2002;
    }));
    EXPECT_STREQ(record->GDesSvrIp, "");
    EXPECT_EQ(record->GSelectFailed.load(), 0);
    EXPECT_EQ(platform.probes().size(), 1u);
    EXPECT_TRUE(raisedCodes(record).empty());
}

TEST_F(ListenThread, DiscoveryProbeAndGatewayCheckLeadToAGatewayModeRegistration)
{
    peers::FakeGateway gateway;
    peers::FakePlatform platform;
    peers::ProbeScript answer;
    answer.gatewayIp = "127.0.0.1";
    answer.gatewayPort = gateway.port();
    answer.flags = 0x04;
    answer.group = "group-of-the-platform";
    platform.setProbe(answer);
    peers::FakeCloudCentre centre("127.0.0.2", 0);
    peers::DiscoveryScript list;
    list.platforms = {{"", "127.0.0.1", platform.port()}};
    centre.setScript(list);
    centreNames({"nonexistent.invalid", "127.0.0.2"}, centre.port());
    start();

    ASSERT_TRUE(platform.waitForCloudFrames(70, 1, 4000));
    EXPECT_EQ(centre.requests(), 1);
    EXPECT_EQ(gateway.checks(), 1);
    EXPECT_STREQ(record->GDesSvrIp, "127.0.0.1");
    EXPECT_EQ(record->GDesPort, gateway.port());
    // The decoder skips the command, the 64-bit field and the first text, so that the second text
    // of the registration is the group.
    peers::PeerDecoder registration(platform.cloudFrames().at(0).body);
    registration.u16();
    registration.u64();
    registration.str();
    EXPECT_EQ(registration.str(), "group-of-the-platform") << "the probe's group replaced the caller's";
    peers::PeerDecoder type(platform.cloudFrames().at(1).body);
    EXPECT_EQ(type.u16(), 70);
    type.u64();
    type.u32();
    // The field read after the 64-bit and 32-bit values is expected to be 4, matching the 0x04
    // flags of the probe answer.
    EXPECT_EQ(type.u32(), 4u);
}

// Each case sets up one fault, either in the probe answer or in where the platform address points.
// The flag 0x40 case is the only one that leaves the status at CLI_STATUS_NONE rather than
// CLI_STATUS_CONNECT_FAILED.
TEST_F(ListenThread, SelectionFailuresReachTheCallbackWithTheirStatus)
{
    struct Case {
        const char* what;
        int code;
        int status;
    };
    const Case cases[] = {
        {"no answer in time", CMD_CODE_PLATFORM_NO_ANSWER, CLI_STATUS_CONNECT_FAILED},
        {"server offline", CMD_CODE_CLOUD_SERVER_OFFLINE, CLI_STATUS_CONNECT_FAILED},
        {"wrong answer", CMD_CODE_CLOUD_SERVER_FAILED, CLI_STATUS_CONNECT_FAILED},
        {"unresolvable platform", CMD_CODE_LOCAL_NETWORK_ERROR, CLI_STATUS_CONNECT_FAILED},
        {"refused connection", CMD_CODE_PLATFORM_CONNECT_FAILED, CLI_STATUS_CONNECT_FAILED},
        {"closed before the challenge", CMD_CODE_PLATFORM_SEND_FAILED, CLI_STATUS_CONNECT_FAILED},
        {"closed after the peer check", CMD_CODE_PLATFORM_RECV_FAILED, CLI_STATUS_CONNECT_FAILED},
        {"no cloud centre resolves", CMD_CODE_CLOUD_CENTRE_RESOLVE_FAILED, CLI_STATUS_CONNECT_FAILED},
        {"flag 0x40", CMD_CODE_PLATFORM_FLAG_40, CLI_STATUS_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record = newRecord();
        peers::FakePlatform platform;
        peers::ProbeScript s;
        RefusingPort refusing;
        std::unique_ptr<peers::PlatformListener> peer;
        const char* address = "127.0.0.1";
        uint16_t port = platform.port();
        switch (c.code) {
        case CMD_CODE_PLATFORM_NO_ANSWER:
            s.silent = true;
            break;
        case CMD_CODE_CLOUD_SERVER_OFFLINE:
            s.status = 10;
            break;
        case CMD_CODE_CLOUD_SERVER_FAILED:
            s.command = 57;
            break;
        case CMD_CODE_LOCAL_NETWORK_ERROR:
            address = "nonexistent.invalid";
            break;
        case CMD_CODE_PLATFORM_CONNECT_FAILED:
            port = refusing.port();
            break;
        case CMD_CODE_PLATFORM_SEND_FAILED:
            // This listener reads the client's first bytes and closes without answering, so the
            // client fails while sending.
            peer = std::make_unique<peers::PlatformListener>([](peers::PeerConnection& pc) { pc.readRaw(64); });
            port = peer->port();
            break;
        case CMD_CODE_PLATFORM_RECV_FAILED:
            // This listener completes the peer check and then closes after a short read, so the
            // client fails while waiting for its answer.
            peer = std::make_unique<peers::PlatformListener>([](peers::PeerConnection& pc) {
                peers::servePeerCheck(pc);
                pc.readRaw(1, 200);
            });
            port = peer->port();
            break;
        case CMD_CODE_PLATFORM_FLAG_40:
            s.flags = 0x40;
            break;
        default:
            break;
        }
        platform.setProbe(s);
        // Only this case leaves the platform address unset, which forces discovery; every centre
        // name has been made unresolvable.
        if (c.code == CMD_CODE_CLOUD_CENTRE_RESOLVE_FAILED) {
            centreNames({}, 6696);
        } else {
            apiSetRdpClientGCldpltaddr(record->CliIndex, address, port);
        }
        start();

        ASSERT_TRUE(eventually([this] { return record->GSelectFailed.load() == 1; }, 3000));
        ASSERT_TRUE(eventually([&] { return raisedCodes(record).size() == 1; }, 500));
        EXPECT_EQ(raisedCodes(record), std::vector<int64_t>{c.code});
        // The status is also checked while each callback for this handle runs, not only after it.
        for (const RecordedEvent& e : EventRecorder::events()) {
            if (e.handle == record->CliIndex) {
                EXPECT_EQ(e.statusDuringCall, c.status);
            }
        }
        EXPECT_EQ(record->ConnStatus.load(), c.status);
        EXPECT_EQ(record->GCldSock.load(), -1) << "no cloud connection after a failed selection";
        EXPECT_TRUE(platform.cloudFrames().empty());
    }
}

TEST(BuiltInProxies, FillAnEmptyListAndLeaveAFilledOneAlone)
{
    rdptest::ScopedSetting proxies("QEV_ENGINE_BUILTIN_PROXIES",
                                   "one=10.0.0.1,broken,two=10.0.0.2,=10.0.0.9,three=10.0.0.3");
    rdptest::ScopedSetting port("QEV_ENGINE_PROXY_PORT", nullptr); // the built-in port
    RdpClientObject* record = newRecord();
    add_builtin_proxies(record);
    std::vector<std::string> entries;
    for (const tagCLDPLTADDR_* e = record->GPrxpltaddr; e; e = e->next) {
        entries.push_back(std::string(e->name) + "=" + e->address + ":" + std::to_string(e->port));
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"one=10.0.0.1:8696", "two=10.0.0.2:8696", "three=10.0.0.3:8696"}));

    // A list that is already filled is left alone: the head pointer and its three entries do not
    // change, even though the setting now differs.
    proxies.set("other=10.9.9.9");
    const tagCLDPLTADDR_* before = record->GPrxpltaddr;
    add_builtin_proxies(record);
    EXPECT_EQ(record->GPrxpltaddr, before);
    EXPECT_EQ(countPlatformEntries(record->GPrxpltaddr), 3);
}
