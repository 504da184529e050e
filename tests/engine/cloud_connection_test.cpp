// The cloud connection against a fake platform on 127.0.0.1: registration,
// the messages that follow, heartbeats, the platform's forced exit, and the
// end of the connection.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/api/CalvoraEvents.h"
#include "engine/cloud/CloudConnection.h"
#include "engine/core/ConnectionEnd.h"
#include "engine/core/RecordText.h"
#include "engine/net/Framing.h"
#include "engine/net/SendSlot.h"
#include "machine_load.h"
#include "peers/fake_platform.h"
#include "peers/platform_codec.h"
#include "selection_test_support.h"

using peers::ArrivedFrame;
using peers::PeerDecoder;

namespace {

// Each test starts with short cloud timings and a new record. A test that loops makes a new record
// in each pass and ends each one itself, since TearDown ends only the record the fixture holds
// last.
class CloudConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        useShortCloudTimes();
        record = newRecord();
    }

    // Setting GToExit to 2 ends the connection, and the wait for GCldSock to return to -1 keeps
    // the connection's thread from outliving the test.
    void TearDown() override
    {
        record->GToExit = 2;
        EXPECT_TRUE(eventually([this] { return record->GCldSock.load() == -1; }));
    }

    // Points the record at the platform (as the selection would) and starts
    // the connection.
    void connectTo(peers::FakePlatform& platform, const char* gateway = "")
    {
        // The platform address and port, and the gateway address (empty unless the gateway test
        // passes one), are set before startCloudConnection, which uses them to connect.
        copyText(record->GCldpltIp, "127.0.0.1");
        record->GCldpltPort = platform.port();
        copyText(record->GDesSvrIp, gateway);
        ASSERT_EQ(startCloudConnection(record), 0);
    }

    // True once a nonzero GUniqueIdClt is seen under GLock, that is once the platform's reply has
    // been stored; false if eventually gives up waiting.
    bool registered()
    {
        return eventually([this] {
            CriticalSectionGuard guard(record->GLock);
            return record->GUniqueIdClt != 0;
        });
    }

    // Keeps the frames with the given command, in the order they arrived.
    static std::vector<ArrivedFrame> framesOf(const peers::FakePlatform& p, uint16_t command)
    {
        std::vector<ArrivedFrame> out;
        for (const ArrivedFrame& f : p.cloudFrames()) {
            if (f.command == command) {
                out.push_back(f);
            }
        }
        return out;
    }

    // The EVENT_HANDLE_OTHER_MESSAGE events recorded so far, which is the event a forced exit
    // raises.
    std::vector<RecordedEvent> kickoffs()
    {
        std::vector<RecordedEvent> out;
        for (const RecordedEvent& e : EventRecorder::events()) {
            if (e.type == EVENT_HANDLE_OTHER_MESSAGE) {
                out.push_back(e);
            }
        }
        return out;
    }

    RdpClientObject* record = nullptr;
};

} // namespace

TEST_F(CloudConnection, RegistersWithTheLocalAddressAndStoresTheIds)
{
    peers::FakePlatform platform;
    connectTo(platform);
    ASSERT_TRUE(platform.waitForCloudFrames(33, 1, 3000));
    ASSERT_TRUE(registered());

    // Reads the registration field by field; remaining() being 0 shows the frame holds no field
    // beyond those checked.
    PeerDecoder d(framesOf(platform, 33).at(0).body);
    EXPECT_EQ(d.u16(), 33);
    EXPECT_EQ(d.u64(), 0u);
    EXPECT_EQ(d.str(), "SERIAL-7");
    EXPECT_EQ(d.str(), "group-0");
    EXPECT_EQ(d.str(), "127.0.0.1");
    EXPECT_EQ(d.u16(), platform.cloudPeerPort()) << "the client's own ephemeral port";
    EXPECT_EQ(d.u16(), 0);
    EXPECT_EQ(d.u32(), 0u);
    EXPECT_EQ(d.u16(), 101);
    EXPECT_EQ(d.u16(), 0);
    EXPECT_EQ(d.u16(), 0);
    EXPECT_EQ(d.remaining(), 0u);

    EXPECT_STREQ(record->GLocalIp, "127.0.0.1");
    // The local address and port recorded for the connection must equal the address and port the
    // platform saw the client connect from.
    EXPECT_EQ(record->GLocalPort, platform.cloudPeerPort());
    CriticalSectionGuard guard(record->GLock);
    EXPECT_EQ(record->GUniqueIdClt, 1001);
    EXPECT_EQ(record->GUniqueIdCld, 2002);
}

// The platform answers the registration 1300 ms late, so no command 31 frame may arrive until at
// least 1300 ms after the registration frame. Each later gap must stay above 440 ms (500 minus a
// 50 ms turn minus 10 ms) and below 800 ms.
TEST_F(CloudConnection, HeartbeatsComeOnlyAfterTheIdAndMoreThanTheirIntervalApart)
{
    peers::FakePlatform platform;
    peers::RegistrationScript late;
    late.delayMs = 1300; // two heartbeat chances pass before the id exists
    platform.setRegistration(late);
    connectTo(platform);
    ASSERT_TRUE(platform.waitForCloudFrames(31, 3, 5000));

    const int64_t registeredAt = framesOf(platform, 33).at(0).atMs;
    const std::vector<ArrivedFrame> beats = framesOf(platform, 31);
    EXPECT_GE(beats[0].atMs - registeredAt, 1300) << "none before the id arrived";
    for (size_t i = 0; i < beats.size(); ++i) {
        PeerDecoder d(beats[i].body);
        EXPECT_EQ(d.u16(), 31);
        // Each beat carries the id 1001 that the registration reply gave.
        EXPECT_EQ(d.u32(), 1001u);
        EXPECT_EQ(d.remaining(), 0u);
        if (i > 0) {
            // Measured on arrival: a beat leaves on the loop turn after its
            // sender thread queued it, so on a loaded machine one beat can
            // lag its decision by up to a turn (50 ms) more than the next;
            // on one past twice its cores of load by more than that, which
            // shortens the gap after it as much.
            // The same lag that shortens one gap can lengthen the one before.
            const int64_t gap = beats[i].atMs - beats[i - 1].atMs;
            // A gap of 440 or 800 ms counts as outside. It only fails the test when the machine is
            // not too loaded to trust wall-clock bounds; otherwise it is printed.
            const bool outside = gap <= 500 - 50 - 10 || gap >= 500 + 300;
            if (outside && machine_load::tooBusyForWallClockBounds()) {
                std::printf("a heartbeat gap of %lld ms at load %.1f: too busy a machine to hold it to\n",
                            static_cast<long long>(gap), machine_load::lastMinute());
            } else {
                EXPECT_GT(gap, 500 - 50 - 10) << "never a loop turn or more before the interval";
                EXPECT_LT(gap, 500 + 300) << "within a loop turn or two after it";
            }
        }
    }
}

TEST_F(CloudConnection, TheFirstHeartbeatFollowsTheIntervalAfterRegistration)
{
    peers::FakePlatform platform;
    connectTo(platform);
    ASSERT_TRUE(platform.waitForCloudFrames(31, 1, 3000));
    // The interval counts from the queuing of 33, which goes out on the
    // next loop turn (at most one 50 ms wait later).
    const int64_t gap = framesOf(platform, 31).at(0).atMs - framesOf(platform, 33).at(0).atMs;
    // Here the bounds are more than 440 ms and less than 850 ms from the registration frame.
    EXPECT_GT(gap, 500 - 50 - 10);
    EXPECT_LT(gap, 850);
}

TEST_F(CloudConnection, GatewayModeReportsTheConnectionTypeByFlags)
{
    struct Case {
        uint32_t flags;
        int32_t before;
        uint32_t sent;
    };
    // From flags to the type sent: 0x01 and 0x02 send 3, 0x04 sends 4, and 0x05 sends 3. With no
    // flags, the GConnType already in the record is sent unchanged (0 stays 0, 5 stays 5).
    const Case cases[] = {{0x01, 0, 3}, {0x02, 0, 3}, {0x04, 0, 4}, {0x05, 0, 3}, {0x00, 0, 0}, {0x00, 5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags) + " type before " + std::to_string(c.before));
        record = newRecord();
        record->GCldpltFlags = c.flags;
        record->GConnType = c.before;
        peers::FakePlatform platform;
        // A non-empty gateway address is what makes this gateway mode, in which a command 70 frame
        // is expected.
        connectTo(platform, "127.0.0.9");
        ASSERT_TRUE(platform.waitForCloudFrames(70, 1, 3000));
        PeerDecoder d(framesOf(platform, 70).at(0).body);
        EXPECT_EQ(d.u16(), 70);
        EXPECT_EQ(d.u64(), 1001u);
        EXPECT_EQ(d.u32(), 1001u);
        EXPECT_EQ(d.u32(), c.sent);
        record->GToExit = 2;
        EXPECT_TRUE(eventually([this] { return record->GCldSock.load() == -1; }));
    }
}

// With no gateway address, no command 70 frame is sent even with flag 0x01, and GConnType stays 0.
// The heartbeat shows that the session carries on anyway.
TEST_F(CloudConnection, RelayModeLeavesTheConnectionTypeToTheRelay)
{
    peers::FakePlatform platform;
    record->GCldpltFlags = 0x01;
    connectTo(platform);
    ASSERT_TRUE(registered());
    ASSERT_TRUE(platform.waitForCloudFrames(31, 1, 3000)) << "the session goes on";
    EXPECT_TRUE(framesOf(platform, 70).empty());
    EXPECT_EQ(record->GConnType, 0);
}

TEST_F(CloudConnection, TheSecondProxyIsTakenOnlyInCloudModeOne)
{
    for (int cloudMode : {0, 1}) {
        SCOPED_TRACE("cloud mode " + std::to_string(cloudMode));
        record = newRecord();
        record->GCloudmode = cloudMode;
        peers::FakePlatform platform;
        peers::RegistrationScript s;
        s.secondProxy = "10.77.0.1";
        platform.setRegistration(s);
        connectTo(platform);
        ASSERT_TRUE(registered());
        CriticalSectionGuard guard(record->GLock);
        // The second proxy in the registration reply is stored, with port 8696, only when
        // GCloudmode is 1; in mode 0 both fields stay empty.
        EXPECT_STREQ(record->GPrx2Ip, cloudMode == 1 ? "10.77.0.1" : "");
        EXPECT_EQ(record->GPrx2Port, cloudMode == 1 ? 8696 : 0);
        record->GToExit = 2;
    }
}

TEST_F(CloudConnection, AForcedExitRaisesItsEventAndKickoffStatus)
{
    struct Case {
        int32_t cloudMode;
        std::string text;
        std::string expected;
    };
    // An empty text gets a default message that depends on the cloud mode; a non-empty text is
    // passed through as it is.
    const Case cases[] = {
        {0, "", "当前客户端已被强制退出！"},
        {1, "", "当前帐套已被强制退出！"},
        {0, "logged in elsewhere", "logged in elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        record = newRecord();
        record->GCloudmode = c.cloudMode;
        peers::FakePlatform platform;
        connectTo(platform);
        ASSERT_TRUE(registered());
        // A command 10 frame from the platform is what forces the exit.
        platform.pushToCloud(peers::platformCommandFrame(10, c.text));
        ASSERT_TRUE(eventually([this] { return !kickoffs().empty(); }));
        const RecordedEvent e = kickoffs().at(0);
        EXPECT_EQ(e.handle, record->CliIndex);
        EXPECT_EQ(e.wParam, 0);
        EXPECT_EQ(e.lParam, 0);
        EXPECT_EQ(e.text, c.expected);
        // length counts bytes, because std::string size does, so the multibyte default messages
        // give more than their number of characters.
        EXPECT_EQ(e.length, static_cast<int64_t>(c.expected.size()));
        // The status is already KICKOFF while the event hook runs, so the record is marked before
        // the event is raised, and the socket stays open afterwards.
        EXPECT_EQ(e.statusDuringCall, CLI_STATUS_KICKOFF);
        EXPECT_EQ(record->ConnStatus.load(), CLI_STATUS_KICKOFF);
        EXPECT_NE(record->GCldSock.load(), -1) << "the connection goes on";
        record->GToExit = 2;
        EXPECT_TRUE(eventually([this] { return record->GCldSock.load() == -1; }));
    }
}

TEST_F(CloudConnection, OtherCommandsAndSubCommandsAreIgnored)
{
    peers::FakePlatform platform;
    connectTo(platform);
    ASSERT_TRUE(registered());
    // An unknown command 9, an unknown command 99, and a command 75 frame holding only its command
    // must neither raise an event nor end the loop: the command 10 frame sent after them must
    // still raise exactly one event.
    platform.pushToCloud(peers::platformCommandFrame(9, "not for us"));
    platform.pushToCloud(peers::PeerEncoder().u16(99).u32(7).str("unknown").frame());
    platform.pushToCloud(peers::PeerEncoder().u16(75).frame()); // cut short
    platform.pushToCloud(peers::platformCommandFrame(10, "now"));
    ASSERT_TRUE(eventually([this] { return !kickoffs().empty(); }));
    EXPECT_EQ(kickoffs().size(), 1u);
    EXPECT_EQ(kickoffs()[0].text, "now");
}

TEST_F(CloudConnection, APlatformThatClosesEndsTheThreadSilently)
{
    peers::FakePlatform platform;
    connectTo(platform);
    ASSERT_TRUE(registered());
    const size_t eventsBefore = EventRecorder::events().size();
    // A platform that closes its end must bring GCldSock back to -1 within about a second and must
    // raise no event.
    platform.closeCloudSessions();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([this] { return record->GCldSock.load() == -1; }));
    EXPECT_LT(msSince(start), 1000) << "noticed within a loop turn or so";
    EXPECT_EQ(EventRecorder::events().size(), eventsBefore);
}

TEST_F(CloudConnection, AResetEndsTheLoop)
{
    peers::FakePlatform platform;
    connectTo(platform);
    ASSERT_TRUE(registered());
    // GToReset set to 1 ends the loop within 1500 ms, and the platform then sees its sessions end.
    record->GToReset = 1;
    EXPECT_TRUE(eventually([this] { return record->GCldSock.load() == -1; }, 1500));
    EXPECT_TRUE(platform.waitForCloudSessionsEnded(1000));
}

TEST_F(CloudConnection, AnUnreachablePlatformEndsTheThreadAfterItsAttempts)
{
    RefusingPort refusing;
    copyText(record->GCldpltIp, "127.0.0.1");
    record->GCldpltPort = refusing.port();
    const auto start = std::chrono::steady_clock::now();
    // Against a port that refuses connections, the thread gives up on its own: after 150 ms the
    // socket is -1, at least 60 ms have passed, and no code was raised.
    ASSERT_EQ(startCloudConnection(record), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(record->GCldSock.load(), -1);
    EXPECT_GE(msSince(start), 60) << "three pauses between four attempts";
    EXPECT_TRUE(raisedCodes(record).empty());
}

TEST_F(CloudConnection, TheUserNameIsPrivateOrPublicByClientType)
{
    for (int clientType : {0, 1}) {
        SCOPED_TRACE("client type " + std::to_string(clientType));
        record = newRecord();
        record->GClnttype = clientType;
        apiSetRdpClientGBufUsr(record->CliIndex, "u");
        apiSetRdpClientBufUsrName(record->CliIndex, "n");
        apiSetRdpClientBufPrdUsrId(record->CliIndex, "p");
        peers::FakePlatform platform;
        connectTo(platform);
        ASSERT_TRUE(registered());
        SendUserName(record);
        ASSERT_TRUE(platform.waitForCloudFrames(75, 1, 3000));
        PeerDecoder d(framesOf(platform, 75).at(0).body);
        EXPECT_EQ(d.u16(), 75);
        EXPECT_EQ(d.u64(), 0u);
        EXPECT_EQ(d.u32(), 0u);
        EXPECT_EQ(d.u32(), 6u);
        EXPECT_EQ(d.str(), "SERIAL-7");
        // Client type 0 sends the GBufUsr text alone; type 1 joins all three buffers as
        // "u(n)***p".
        EXPECT_EQ(d.str(), clientType == 0 ? "u" : "u(n)***p");
        record->GToExit = 2;
        EXPECT_TRUE(eventually([this] { return record->GCldSock.load() == -1; }));
    }
}

TEST_F(CloudConnection, ARegistrationDroppedForABusySlotIsQueuedAgain)
{
    // A frame left in the slot keeps it busy through the registration's
    // wait; it is a registration of its own, so the fake serves the session.
    uint8_t stale[RDP_SNDBUF_SIZE];
    const peers::Bytes frame = peers::PeerEncoder()
                                   .u16(33)
                                   .u64(0)
                                   .str("STALE")
                                   .str("")
                                   .str("")
                                   .u16(0)
                                   .u16(0)
                                   .u32(0)
                                   .u16(101)
                                   .u16(0)
                                   .u16(0)
                                   .frame();
    std::copy(frame.begin(), frame.end(), stale);
    std::copy(stale, stale + frame.size(), record->GSndBufCld);
    record->GSndLenCld = static_cast<int32_t>(frame.size());
    // GInSendingCld set to 1, with a complete frame in the send buffer, keeps the slot busy when
    // the connection first tries to queue its registration. The test needs the dropped
    // registration to go out again, after the stale one.
    record->GInSendingCld = 1;

    peers::FakePlatform platform;
    connectTo(platform);
    ASSERT_TRUE(platform.waitForCloudFrames(33, 2, 3000));
    const std::vector<ArrivedFrame> registrations = framesOf(platform, 33);
    PeerDecoder first(registrations[0].body), second(registrations[1].body);
    first.u16();
    first.u64();
    second.u16();
    second.u64();
    EXPECT_EQ(first.str(), "STALE");
    EXPECT_EQ(second.str(), "SERIAL-7");
}

// With a turn of ten seconds, a frame that waited for the next turn would
// take that long: the registration and a frame queued later by another
// thread both leave as soon as they are in the slot.
TEST_F(CloudConnection, QueuedFramesLeaveAtOnceNotOnTheNextTurn)
{
    // With a ten-second loop wait, the five-second limit below can only hold if queued frames
    // leave without waiting for the next turn.
    cloudTuning().loopWaitMs = 10000;
    peers::FakePlatform platform;
    const auto start = std::chrono::steady_clock::now();
    connectTo(platform);
    ASSERT_TRUE(platform.waitForCloudFrames(33, 1, 3000));
    ASSERT_TRUE(registered());
    SetConnType(record);
    ASSERT_TRUE(platform.waitForCloudFrames(70, 1, 3000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The end still comes within one turn (the reset's ring).
    record->GToReset = 1;
    // The reset together with markConnectionEnded must end the loop within 3 s, well short of a
    // ten-second turn.
    markConnectionEnded(record);
    EXPECT_TRUE(eventually([this] { return record->GCldSock.load() == -1; }, 3000));
    record->GToReset = 0;
}
