// The host-agent connection in gateway mode against the fake gateway and the
// fake agent: logon, application table and icons, refusals, reconnection,
// the end of the session, heartbeats, frame limits and the reset.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "agent_test_support.h"
#include "engine/agent/AgentMessages.h"
#include "engine/core/ConnectionEnd.h"
#include "engine/core/LoopWake.h"
#include "engine/net/SendSlot.h"
#include "peers/fake_agent_routes.h"
#include "peers/fake_gateway.h"

namespace {

using peers::AgentFrame;
using peers::Bytes;
using peers::PeerDecoder;
using peers::PeerEncoder;

// The 286 a correct client sends, written with the fakes' own encoder.
Bytes expectedLogon(const std::string& user, const std::string& password, const std::string& serial, int32_t deskMode,
                    const std::string& deskPassword)
{
    PeerEncoder e;
    e.u16(286).u32(0).fixedText(user, 20).fixedText(password, 20).fixedText("", 20);
    e.str(serial).u32(0).u32(static_cast<uint32_t>(deskMode));
    e.str("sign").str("20261215").str("desk-user").str("conn-1").str("rand-1");
    if (deskMode == 1) {
        e.str(deskPassword);
    }
    return e.body();
}

std::string stringField(const Bytes& body, size_t skip)
{
    PeerDecoder d(Bytes(body.begin() + static_cast<long>(skip), body.end()));
    return d.str();
}

class AgentConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        useShortAgentTimes();
        peers::AgentScript script;
        script.apps = sampleApps();
        script.icons["icon-ledger"] = {Bytes{'L', '1'}, Bytes{'L', '2', '!'}};
        script.icons["icon-reports"] = {Bytes{'R'}};
        agent.setScript(script);
        r = newAgentRecord();
        aimAtGateway(r, gateway.port());
    }
    void TearDown() override
    {
        EXPECT_TRUE(endConnection(r));
        agentTuning() = AgentTuning{};
        agent.stop();
    }
    void start() { ASSERT_EQ(startRdpClientToCommunicationThread(r), 0); }
    bool tableReady(int timeoutMs = 3000)
    {
        return eventually([this] { return codeRaised(r, 0); }, timeoutMs);
    }

    peers::FakeGateway gateway;
    peers::FakeAgent agent;
    peers::GatewayTunnel tunnel{gateway, agent};
    RdpClientObject* r = nullptr;
};

TEST_F(AgentConnection, LogsOnFillsTheTableStartsRdpThenTakesIcons)
{
    start();
    ASSERT_TRUE(tableReady());
    ASSERT_TRUE(agent.waitForFrames(264, 3, 3000));
    EXPECT_EQ(tunnel.greetings(), 1);

    // The logon is the first frame, byte for byte; the desk password (mode
    // 0) is not in it.
    const std::vector<AgentFrame> frames = agent.frames();
    ASSERT_GE(frames.size(), 5u);
    EXPECT_EQ(frames[0].body, expectedLogon("platform-user", "platform-pass", "SERIAL-7PRD-9", 0, ""));
    // Then the list request for the session user, and one icon request per
    // keyed application, in table order, before anything else.
    EXPECT_EQ(frames[1].command, 262);
    EXPECT_EQ(stringField(frames[1].body, 6), "sessusr_0012345");
    std::vector<std::string> keys;
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(frames[i].command, 264);
        keys.push_back(stringField(frames[i].body, 6));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"icon-ledger", "icon-reports", "icon-ledger"}));

    // RDP started once, with the table complete, before code 0.
    EXPECT_EQ(rdpStartProbe().starts.load(), 1);
    EXPECT_EQ(rdpStartProbe().tableLength.load(), 4);
    EXPECT_FALSE(rdpStartProbe().codeZeroBefore.load());

    // The logon reply's fields replace the platform credentials.
    EXPECT_STREQ(readRecordTextLocked(r, r->GBufUsr).c_str(), "sessusr_0012345");
    EXPECT_STREQ(readRecordTextLocked(r, r->GBufPwd).c_str(), "session-pass");
    EXPECT_STREQ(readRecordTextLocked(r, r->GBufAppserver).c_str(), "apps.host.test");
    EXPECT_EQ(r->GCsport, 7300);
    EXPECT_EQ(r->GRdpPort, 3389);
    EXPECT_EQ(r->GSessionPort, 7400);

    const tagCLDAPPINFO_* t = r->GCldappinfoBuf;
    EXPECT_EQ(t[0].defaultFlag, 1);
    EXPECT_EQ(t[1].defaultFlag, 0);
    EXPECT_STREQ(t[0].startParam, "/fast"); // a private connection keeps it
    EXPECT_EQ(t[3].index, 3);
    // Icons: first entry with that key and no icon yet, in reply order.
    ASSERT_TRUE(eventually([&] {
        CriticalSectionGuard guard(r->GLock);
        return t[0].iconLen > 0 && t[1].iconLen > 0 && t[3].iconLen > 0;
    }));
    CriticalSectionGuard guard(r->GLock);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t[0].iconData), 2), "L1");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t[3].iconData), 3), "L2!");
    EXPECT_EQ(t[1].iconLen, 1);
    EXPECT_EQ(t[2].iconData, nullptr);
}

TEST_F(AgentConnection, LogonInDeskModeOneCarriesTheDeskPasswordOnceAndCutsLongFields)
{
    const int64_t h = r->CliIndex;
    apiSetRdpClientDeskMode(h, 1);
    apiSetRdpClientDeskPassword(h, "desk-secret");
    apiSetRdpClientGBufUsr(h, "a-server-id-of-24-chars!"); // c20 keeps 20
    const std::string longSerial(140, 'S');
    apiSetRdpClientBufSerialNumber(h, longSerial.c_str());
    start();
    ASSERT_TRUE(agent.waitForFrames(286, 1, 3000));
    EXPECT_EQ(agent.framesOf(286)[0].body,
              expectedLogon("a-server-id-of-24-chars!", "platform-pass", std::string(127, 'S'), 1, "desk-secret"));
    // Once queued, the desk password is not kept in the record.
    EXPECT_TRUE(eventually([&] { return readRecordTextLocked(r, r->DeskPassword).empty(); }));
}

TEST_F(AgentConnection, PublicCloudDefaultsGetTheLoginParameter)
{
    const int64_t h = r->CliIndex;
    apiSetRdpClientGClnttype(h, 1);
    apiSetRdpClientBufOutKey(h, "KEY42");
    apiSetRdpClientBufWebSrv(h, "web.test");
    apiSetRdpClientBufUsrId(h, "U7");
    start();
    ASSERT_TRUE(tableReady());
    const tagCLDAPPINFO_* t = r->GCldappinfoBuf;
    EXPECT_STREQ(t[0].startParam, "\"QevCloudLoginKey=KEY42&Host=web.test\"******U7");
    EXPECT_STREQ(t[3].startParam, "\"QevCloudLoginKey=KEY42&Host=web.test\"******U7");
    EXPECT_STREQ(t[1].startParam, "/r");
}

TEST_F(AgentConnection, TableKeepsTheFirst128AndAskIconsForThoseOnly)
{
    peers::AgentScript script = agent.script();
    script.apps.clear();
    for (int i = 0; i < 130; ++i) {
        script.apps.push_back({"0", "app" + std::to_string(i), "p", "k" + std::to_string(i), ""});
    }
    script.icons.clear();
    agent.setScript(script);
    start();
    ASSERT_TRUE(tableReady());
    EXPECT_EQ(r->GCldAppInfoLen, 128);
    EXPECT_STREQ(r->GCldappinfoBuf[127].name, "app127");
    ASSERT_TRUE(agent.waitForFrames(264, 128, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(agent.framesOf(264).size(), 128u);
}

TEST_F(AgentConnection, AnEmptyListStillStartsRdpAndReportsCodeZero)
{
    peers::AgentScript script = agent.script();
    script.apps.clear();
    agent.setScript(script);
    start();
    ASSERT_TRUE(tableReady());
    EXPECT_EQ(r->GCldAppInfoLen, 0);
    EXPECT_EQ(rdpStartProbe().starts.load(), 1);
    EXPECT_TRUE(agent.framesOf(264).empty());
}

TEST_F(AgentConnection, ASecondListIsIgnored)
{
    start();
    ASSERT_TRUE(tableReady());
    agent.push(peers::agentAppListFrame({{"1", "Other", "x", "", ""}}));
    agent.push(peers::agentSessionEndedFrame());
    ASSERT_TRUE(eventually([&] { return runningRecordThreads(r) == 0; }));
    EXPECT_EQ(rdpStartProbe().starts.load(), 1);
    EXPECT_EQ(r->GCldAppInfoLen, 4);
    EXPECT_STREQ(r->GCldappinfoBuf[0].name, "Ledger");
}

// An application list that comes before the logon reply cannot be acted on
// (no session user or password yet): it is dropped, and the list that
// follows a successful logon is handled as usual.
TEST_F(AgentConnection, AListBeforeTheLogonReplyIsDroppedAndTheNextOneHandled)
{
    peers::AgentScript script = agent.script();
    script.answerLogon = false;
    agent.setScript(script);
    start();
    ASSERT_TRUE(agent.waitForFrames(286, 1, 3000));
    agent.push(peers::agentAppListFrame({{"1", "Early", "x", "icon-early", ""}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rdpStartProbe().starts.load(), 0);
    EXPECT_FALSE(codeRaised(r, 0));
    EXPECT_TRUE(agent.framesOf(264).empty());
    EXPECT_EQ(r->GCldAppInfoLen, 0);

    script.answerLogon = true;
    agent.setScript(script);
    agent.push(peers::agentLogonReplyFrame(script));
    ASSERT_TRUE(tableReady());
    EXPECT_EQ(rdpStartProbe().starts.load(), 1);
    EXPECT_EQ(r->GCldAppInfoLen, 4);
    EXPECT_STREQ(r->GCldappinfoBuf[0].name, "Ledger");
    EXPECT_STREQ(readRecordTextLocked(r, r->GBufUsr).c_str(), "sessusr_0012345");
}

// A refused logon makes no list acceptable.
TEST_F(AgentConnection, AListAfterARefusedLogonIsDropped)
{
    peers::AgentScript script = agent.script();
    script.status = 0xFA;
    agent.setScript(script);
    start();
    ASSERT_TRUE(eventually([&] {
        for (const RecordedEvent& e : EventRecorder::events()) {
            if (e.handle == r->CliIndex && e.type == EVENT_HANDLE_LOGIN_MSG_COMMAND) {
                return true;
            }
        }
        return false;
    }));
    agent.push(peers::agentAppListFrame({{"1", "Late", "x", "", ""}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rdpStartProbe().starts.load(), 0);
    EXPECT_FALSE(codeRaised(r, 0));
    EXPECT_EQ(r->GCldAppInfoLen, 0);
}

// The host's refusals (bad password -6, user banned -31, client banned -34,
// wrong method -35, user expired -36, database error -40, and any other):
// event 20 with the status sign-extended from its byte, nothing else.
class AgentLogonRefusal : public AgentConnection, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(AgentLogonRefusal, RaisesItsStatusAndNothingElse)
{
    peers::AgentScript script = agent.script();
    script.status = GetParam();
    agent.setScript(script);
    start();
    const int64_t expected = static_cast<int8_t>(GetParam());
    ASSERT_TRUE(eventually([&] {
        for (const RecordedEvent& e : EventRecorder::events()) {
            if (e.handle == r->CliIndex && e.type == EVENT_HANDLE_LOGIN_MSG_COMMAND) {
                return e.wParam == expected && e.lParam == 0;
            }
        }
        return false;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(agent.framesOf(262).empty());
    EXPECT_EQ(rdpStartProbe().starts.load(), 0);
    EXPECT_FALSE(codeRaised(r, 0));
    EXPECT_EQ(agent.openConnections(), 1); // stays open, with its heartbeats
}

INSTANTIATE_TEST_SUITE_P(HostStatuses, AgentLogonRefusal, ::testing::Values(0xFA, 0xE1, 0xDE, 0xDD, 0xDC, 0xD8, 0x03));

TEST_F(AgentConnection, AWrongGreetingAnswerFailsAndReconnectsAtItsPaceThenLogsOn)
{
    tunnel.setGreetingAnswer(2);
    start();
    ASSERT_TRUE(eventually([&] { return tunnel.greetings() >= 3; }, 3000));
    EXPECT_EQ(agent.connections(), 0);
    tunnel.setGreetingAnswer(1);
    // The logon lost with the first attempt goes out on the first good one.
    ASSERT_TRUE(tableReady(3000));
    EXPECT_EQ(agent.framesOf(286).size(), 1u);
}

TEST_F(AgentConnection, ReconnectionsAreSpacedByThePause)
{
    tunnel.setGreetingAnswer(2);
    const auto t0 = std::chrono::steady_clock::now();
    start();
    ASSERT_TRUE(eventually([&] { return tunnel.greetings() >= 3; }, 3000));
    // The first attempt at once, then one per pause (300 ms here).
    EXPECT_GE(msSince(t0), 2 * agentTuning().reconnectPauseMs - 50);
}

TEST_F(AgentConnection, ADropBeforeTheLogonReplyLogsOnAgainButNotAfterIt)
{
    peers::AgentScript script = agent.script();
    script.dropBeforeLogon = 1;
    agent.setScript(script);
    start();
    ASSERT_TRUE(tableReady(3000));
    ASSERT_EQ(agent.connections(), 2);
    EXPECT_EQ(agent.framesOf(286).size(), 2u);
    EXPECT_EQ(agent.framesOf(286)[1].connection, 2);

    // Logged on: a further drop reconnects without a new logon.
    agent.dropConnections();
    ASSERT_TRUE(eventually([&] { return agent.connections() == 3 && agent.openConnections() == 1; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(agent.framesOf(286).size(), 2u);
    EXPECT_EQ(r->GCldAppInfoLen, 4);
}

TEST_F(AgentConnection, SessionEndedStopsTheLoopWithinATurnAndClosesTheSocket)
{
    start();
    ASSERT_TRUE(tableReady());
    const auto t0 = std::chrono::steady_clock::now();
    agent.push(peers::agentSessionEndedFrame());
    ASSERT_TRUE(eventually([&] { return runningRecordThreads(r) == 0; }, 1000));
    EXPECT_LT(msSince(t0), 500);
    EXPECT_EQ(r->GToExit.load(), 2);
    EXPECT_EQ(r->GSock.load(), -1);
    EXPECT_TRUE(agent.waitForOpenConnections(0, 1000));
}

TEST_F(AgentConnection, HeartbeatsCarryTheSessionUserAtTheirPace)
{
    agentTuning().heartbeatMs = 200;
    start();
    ASSERT_TRUE(agent.waitForFrames(194, 3, 3000));
    const std::vector<AgentFrame> logon = agent.framesOf(286);
    const std::vector<AgentFrame> beats = agent.framesOf(194);
    // Both leave through the send slot on a loop turn, so measured on
    // arrival the logon may lag by up to a turn (50 ms) more than the beat.
    EXPECT_GE(beats[0].atMs - logon[0].atMs, 200 - 50 - 10) << "not a turn or more before the interval";
    EXPECT_GE(beats[2].atMs - beats[1].atMs, 100);
    // {w 194, s user}: no d before the text.
    EXPECT_EQ(beats[1].body, PeerEncoder().u16(194).str("sessusr_0012345").body());
}

TEST_F(AgentConnection, LogoffUserQueuesTheLogoffFrameAndTheAgentsAnswerEndsTheSession)
{
    start();
    ASSERT_TRUE(tableReady());
    LogoffUser(r);
    ASSERT_TRUE(agent.waitForFrames(268, 1, 3000));
    // {w 268, d 0, c20 user}: 26 body bytes, the user zero-padded to 20.
    const Bytes expected = {0x0C, 0x01, 0,   0,   0,   0,   's', 'e', 's', 's', 'u', 's', 'r',
                            '_',  '0',  '0', '1', '2', '3', '4', '5', 0,   0,   0,   0,   0};
    const std::vector<AgentFrame> logoff = agent.framesOf(268);
    ASSERT_EQ(logoff.size(), 1u);
    EXPECT_EQ(logoff[0].body, expected);
    EXPECT_EQ(logoff[0].body, PeerEncoder().u16(268).u32(0).fixedText("sessusr_0012345", 20).body());
    // The agent answers 269: the connection ends as after any log-off.
    ASSERT_TRUE(eventually([&] { return runningRecordThreads(r) == 0; }, 3000));
    EXPECT_EQ(r->GToExit.load(), 2);
    EXPECT_TRUE(agent.waitForOpenConnections(0, 1000));
}

TEST_F(AgentConnection, FramesOfTheLimitAreHandledLongerOnesSkippedGarbageReconnects)
{
    start();
    ASSERT_TRUE(tableReady());
    // A 265 whose whole frame is exactly 5 MiB is handled...
    auto iconOfTotal = [](const std::string& key, size_t total) {
        const size_t fixed = 4 + 2 + 4 + 4 + key.size() + 4;
        return peers::agentIconReplyFrame(key, Bytes(total - fixed, 0x42));
    };
    Bytes exact = iconOfTotal("icon-none", 5242880);
    ASSERT_EQ(exact.size(), 5242880u);
    Bytes over = iconOfTotal("icon-none", 5242881);
    // ...(checked through an entry that waits for it)...
    {
        CriticalSectionGuard guard(r->GLock);
        copyText(r->GCldappinfoBuf[2].iconKey, "icon-none");
    }
    agent.push(over);
    agent.push(exact);
    ASSERT_TRUE(eventually(
        [&] {
            CriticalSectionGuard guard(r->GLock);
            return r->GCldappinfoBuf[2].iconLen > 0;
        },
        5000));
    EXPECT_EQ(r->GCldappinfoBuf[2].iconLen, 5242880 - (4 + 2 + 4 + 4 + 9 + 4));
    EXPECT_EQ(r->GRcvBufSize, 5242880);
    EXPECT_EQ(agent.connections(), 1);
    // A length near 2^32 is refused without a read past the buffer: the
    // stream is lost, so the connection starts over (and stays logged on).
    agent.push(PeerEncoder().u32(0xFFFFFFF0u).u16(265).body());
    ASSERT_TRUE(eventually([&] { return agent.connections() == 2 && agent.openConnections() == 1; }, 3000));
    EXPECT_EQ(agent.framesOf(286).size(), 1u);
}

TEST_F(AgentConnection, DirectFramesOfOtherThreadsNeverInterleaveWithSlotFrames)
{
    peers::AgentScript script = agent.script();
    script.endOnLogoff = false;
    agent.setScript(script);
    start();
    ASSERT_TRUE(tableReady());
    // Slot frames as often as the loop turns, while the direct frames go.
    agentTuning().heartbeatMs = 5;
    uint8_t logoff[64];
    const size_t length = build_agent_logoff(logoff, sizeof(logoff), "sessusr_0012345");
    ASSERT_EQ(length, 30u);
    for (int i = 0; i < 200; ++i) {
        send_agent_frame(r, r->GSock.load(), logoff, length);
    }
    ASSERT_TRUE(agent.waitForFrames(268, 200, 5000));
    for (const AgentFrame& f : agent.frames()) {
        EXPECT_TRUE(f.command == 286 || f.command == 262 || f.command == 264 || f.command == 194 || f.command == 268)
            << f.command;
    }
    EXPECT_EQ(agent.framesOf(268)[0].body, PeerEncoder().u16(268).u32(0).fixedText("sessusr_0012345", 20).body());
    EXPECT_EQ(agent.connections(), 1);
}

TEST_F(AgentConnection, AResetStopsTheThreadAndNoReconnectionFollows)
{
    start();
    ASSERT_TRUE(tableReady());
    simulateReset(r);
    ASSERT_TRUE(eventually([&] { return runningRecordThreads(r) == 0; }, 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * agentTuning().reconnectPauseMs));
    EXPECT_EQ(tunnel.greetings(), 1);
}

TEST_F(AgentConnection, AResetDuringTheReconnectionPauseIsNotMissed)
{
    tunnel.setGreetingAnswer(2);
    start();
    ASSERT_TRUE(eventually([&] { return tunnel.greetings() >= 1; }, 3000));
    simulateReset(r);
    ASSERT_TRUE(eventually([&] { return runningRecordThreads(r) == 0; }, 1000));
    const int seen = tunnel.greetings();
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * agentTuning().reconnectPauseMs));
    EXPECT_EQ(tunnel.greetings(), seen);
}

TEST_F(AgentConnection, AFailedSelectionEndsTheWaitWithoutConnecting)
{
    {
        CriticalSectionGuard guard(r->GLock);
        r->GUniqueIdClt = 0;
        r->GUniqueIdCld = 0;
    }
    r->GSelectFailed.store(1);
    start();
    ASSERT_TRUE(eventually([&] { return runningRecordThreads(r) == 0; }, 1000));
    EXPECT_EQ(tunnel.greetings(), 0);
}

// With steps and turns of ten seconds, anything that waited for its next
// step or turn would take that long: the ids end the wait when they are
// stored, and the logon and the list request leave as soon as they are
// queued.
TEST_F(AgentConnection, TheIdsAndEveryQueuedFrameAreActedOnAtOnce)
{
    {
        CriticalSectionGuard guard(r->GLock);
        r->GUniqueIdClt = 0;
        r->GUniqueIdCld = 0;
    }
    agentTuning().registrationStepMs = 10000;
    agentTuning().loopWaitMs = 10000;
    const auto begin = std::chrono::steady_clock::now();
    start();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        CriticalSectionGuard guard(r->GLock);
        r->GUniqueIdClt = 1001;
        r->GUniqueIdCld = 2002;
    }
    ringLoop(r, RecordLoop::Agent);
    ASSERT_TRUE(agent.waitForFrames(286, 1, 3000));
    ASSERT_TRUE(agent.waitForFrames(262, 1, 3000));
    ASSERT_TRUE(tableReady());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    // The end is seen at once too.
    r->GToExit = 2;
    markConnectionEnded(r);
    EXPECT_TRUE(eventually([&] { return runningRecordThreads(r) == 0; }, 3000));
}

TEST_F(AgentConnection, WithoutIdsItConnectsAnywayAfterTheWait)
{
    {
        CriticalSectionGuard guard(r->GLock);
        r->GUniqueIdClt = 0;
        r->GUniqueIdCld = 0;
    }
    agentTuning().registrationSteps = 20;
    start();
    ASSERT_TRUE(agent.waitForFrames(286, 1, 3000));
}

} // namespace
