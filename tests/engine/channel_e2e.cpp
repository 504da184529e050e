// The custom channels over a real RDP connection: the engine connects to the
// fake cloud host, which reports to it on the custom channels and records
// the engine's requests on the control channel.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "build_slowdown.h"
#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/channels/ControlRequests.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/RecordText.h"
#include "engine/rdp/session/RdpSession.h"
#include "peers/fake_cloud_host.h"
#include "peers/fake_cloud_host_messages.h"
#include "rdp_e2e_support.h"
#include "rdp_test_folders.h"

using namespace std::chrono_literals;
using fakehost::FakeCloudHost;
using fakehost::MessageBuilder;
using rdptest::EngineConnection;
using rdptest::eventually;
using rdptest::RecordedEvent;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr const char* kWindowsChannel = "66D68EC";
constexpr const char* kSessionChannel = "7E44265";
constexpr const char* kControl = fakehost::kControlChannel;

// A client request as the host expects it: the fields, then the u32 count
// of bytes before the trailer.
Bytes withTrailer(const MessageBuilder& m)
{
    Bytes b = m.bytes();
    const uint32_t n = static_cast<uint32_t>(b.size());
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
    return b;
}

const Bytes kLogoffRequest = {0x0A, 0x00, 0x02, 0x00, 0x00, 0x00};

class ChannelE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        rdp::setRelaySocketFolder(scratch_ / "sock");
        ASSERT_TRUE(host_.start()) << host_.error();
        connection_ = std::make_unique<EngineConnection>("127.0.0.1", host_.port());
        ASSERT_NE(connection_->record(), nullptr);
    }
    void TearDown() override
    {
        connection_.reset();
        host_.stop();
    }

    // Connects and waits until the host has the client with its channels.
    void connect()
    {
        connection_->start();
        ASSERT_TRUE(connection_->waitForEvent(EVENT_HANDLE_CON_RESULT, 20s));
        ASSERT_TRUE(host_.waitForClient(10s));
        ASSERT_EQ(host_.openedChannels().size(), 7u);
    }
    bool waitForEvent(int32_t type, const std::function<bool(const RecordedEvent&)>& match,
                      std::chrono::milliseconds timeout = 10s)
    {
        return connection_->waitFor(
            [&](const std::vector<RecordedEvent>& events) {
                return std::any_of(events.begin(), events.end(),
                                   [&](const RecordedEvent& e) { return e.type == type && match(e); });
            },
            timeout);
    }
    void logonAs(const char* userId)
    {
        RdpClientObject* r = connection_->record();
        writeRecordTextLocked(r, r->BufUsrId, sizeof(r->BufUsrId), userId);
    }

    const rdptest::ScratchFolder scratch_{"channel-e2e"};
    FakeCloudHost host_;
    std::unique_ptr<EngineConnection> connection_;
};

TEST_F(ChannelE2E, HostLogonReportReachesTheCallback)
{
    connect();
    EXPECT_EQ(host_.openedChannels(),
              std::vector<std::string>(std::begin(fakehost::kCustomChannels), std::end(fakehost::kCustomChannels)));
    ASSERT_TRUE(host_.send(kSessionChannel, fakehost::logonFinished()));
    ASSERT_TRUE(waitForEvent(EVENT_HANDLE_SEND_MSG_COMMAND,
                             [](const RecordedEvent& e) { return e.wParam == CMD_CODE_HOST_LOGON_OK; }));
    EXPECT_EQ(connection_->record()->GLoginStatus.load(), 1);
    EXPECT_EQ(apiGetRdpClientConnStatus(connection_->handle()), CLI_STATUS_CONNECTED);
}

// The host reports the logon the moment the channel opens, while the client
// is still finishing its connection: the report leaves with the host's last
// answer of the connection sequence, so it is in the client's buffers
// before its connect ends, where no handle signals it. After it nothing
// arrives and nothing is written that would wake the client's loop: no
// picture is set, and the host takes no Suppress Output, so the client does
// not ask for its screen. The report must not wait for a later message to
// be read; unread, it would stay so for good, past any bound.
TEST_F(ChannelE2E, AReportSentTheMomentTheChannelOpensArrivesWithoutALaterMessage)
{
    host_.greetOnChannelOpen({{kSessionChannel, fakehost::logonFinished()}});
    host_.setTakesSuppressOutput(false);
    connection_->start();
    ASSERT_TRUE(connection_->waitForEvent(EVENT_HANDLE_CON_RESULT, build_slowdown::scaled(20s)));
    const auto connected = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitForEvent(
        EVENT_HANDLE_SEND_MSG_COMMAND, [](const RecordedEvent& e) { return e.wParam == CMD_CODE_HOST_LOGON_OK; },
        build_slowdown::scaled(2s)))
        << "the early report is still unread";
    std::printf("early report read %lld ms after the connection result\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - connected)
                        .count()));
    EXPECT_EQ(connection_->record()->GLoginStatus.load(), 1);
    EXPECT_EQ(apiGetRdpClientConnStatus(connection_->handle()), CLI_STATUS_CONNECTED);
}

TEST_F(ChannelE2E, DefaultAppStartFromAWorkerThreadArrivesByteExactAndItsWindowCanBeActivated)
{
    connect();
    const int64_t handle = connection_->handle();
    RdpClientObject* record = connection_->record();
    ASSERT_EQ(apiInitRdpClientGCldappinfoBuf(handle), 1);
    tagCLDAPPINFO_& app = record->GCldappinfoBuf[0];
    copyText(app.name, "Ledger");
    copyText(app.path, "C:\\Apps\\ledger.exe");
    copyText(app.startParam, "/fast");
    app.defaultFlag = 1;
    record->GCldAppInfoLen = 1;
    writeRecordTextLocked(record, record->GBufCsserver, sizeof(record->GBufCsserver), "cs.local");
    record->GCsport = 4433;

    // The host answers the start with the application's window; its title
    // and long path make a message of several channel chunks.
    const std::string longPath = "C:\\" + std::string(3000, 'p');
    host_.replyTo(11, {{kWindowsChannel, fakehost::taskbarAdd(0x5150, "Ledger - Book 1", 9, longPath)}});

    std::thread worker([handle] { apiSetRdpClientStartDefaultApp(handle, 10000); });
    worker.join();

    ASSERT_TRUE(host_.waitForMessages(kControl, 1, 10s));
    MessageBuilder expected(11);
    expected.u16(0).str("C:\\Apps\\ledger.exe").str("Ledger").str("/fast").str("").u32(0);
    expected.u32(0).u32(0x104).u32(0).u32(0).u32(0).u32(0).u32(0);
    expected.str("cs.local").u32(4433).u32(0);
    EXPECT_EQ(host_.receivedOn(kControl)[0], withTrailer(expected));

    ASSERT_TRUE(waitForEvent(EVENT_HANDLE_MENU_CHANGED, [](const RecordedEvent& e) {
        return e.wParam == RESULT_TYPE_TASK_ADDED && e.lParam == 0;
    }));
    tagTaskBar_ tasks[4];
    ASSERT_EQ(apiCopyRdpClientTaskList(handle, tasks, 4), 1);
    EXPECT_EQ(tasks[0].hwnd, 0x5150u);
    EXPECT_STREQ(tasks[0].title, "Ledger - Book 1");
    EXPECT_EQ(std::string(tasks[0].path), longPath.substr(0, 259));

    std::thread activator([handle] { EXPECT_EQ(apiSetRdpClientActiveAppByHWnd(handle, 0x5150), 1); });
    activator.join();
    ASSERT_TRUE(host_.waitForMessages(kControl, 2, 10s));
    EXPECT_EQ(host_.receivedOn(kControl)[1],
              (Bytes{0x03, 0x00, 0x50, 0x51, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00}));
}

TEST_F(ChannelE2E, UrlCaretAndHeartbeatReportsRaiseTheirEvents)
{
    connect();
    ASSERT_TRUE(host_.send({{kWindowsChannel, fakehost::caret(40, 60)},
                            {kWindowsChannel, fakehost::openUrl("https://help.example.test/a?b=1")},
                            {kWindowsChannel, fakehost::heartbeat()}}));
    ASSERT_TRUE(waitForEvent(EVENT_HANDLE_ON_HEARTBEAT, [](const RecordedEvent&) { return true; }));
    const auto events = connection_->events();
    auto url = std::find_if(events.begin(), events.end(),
                            [](const RecordedEvent& e) { return e.type == EVENT_HANDLE_ON_OPEN_WEB_URL; });
    ASSERT_NE(url, events.end());
    EXPECT_EQ(url->text, "https://help.example.test/a?b=1");
    auto caret = std::find_if(events.begin(), events.end(),
                              [](const RecordedEvent& e) { return e.type == EVENT_HANDLE_ON_SET_INPUT_BOX_POS; });
    ASSERT_NE(caret, events.end());
    EXPECT_EQ(caret->wParam, 40);
    EXPECT_EQ(caret->lParam, 60);
    // Reports come in the order the host sent them.
    EXPECT_LT(caret - events.begin(), url - events.begin());
}

TEST_F(ChannelE2E, ReconnectionToAnotherUsersSessionSendsTheLogoffRequest)
{
    logonAs("user-1");
    connect();
    // The session user on channel 1, then the reconnection on channel 2:
    // channel 2's worker sends the log-off.
    ASSERT_TRUE(host_.send({{kWindowsChannel, fakehost::sessionUser("user-2")}}));
    // The channels' workers run side by side: the user must be in before
    // the reconnection is sent.
    ASSERT_TRUE(eventually(
        [&] { return readRecordTextLocked(connection_->record(), connection_->record()->GSessionUsr) == "user-2"; }));
    ASSERT_TRUE(host_.send(kSessionChannel, fakehost::reconnected()));
    ASSERT_TRUE(host_.waitForMessages(kControl, 1, 10s));
    EXPECT_EQ(host_.receivedOn(kControl)[0], kLogoffRequest);
    EXPECT_EQ(connection_->record()->GToLogoff.load(), 1);
    EXPECT_EQ(connection_->count(EVENT_HANDLE_SEND_MSG_COMMAND), 0);
}

TEST_F(ChannelE2E, LogoffFromAnApplicationThreadReachesTheHostAsOneLogoffRequest)
{
    connect();
    RdpClientObject* record = connection_->record();
    std::thread t([record] { EXPECT_EQ(Logoff(record), 0); });
    t.join();
    ASSERT_TRUE(host_.waitForMessages(kControl, 1, 10s));
    EXPECT_EQ(host_.receivedOn(kControl), std::vector<Bytes>{kLogoffRequest});
}

TEST_F(ChannelE2E, HostGoingAwayEndsTheChannelsAndLeavesNoControlChannel)
{
    connect();
    RdpClientObject* record = connection_->record();
    ASSERT_TRUE(
        host_.send({{kWindowsChannel, fakehost::taskbarAdd(1, "w", 0, "")}, {kWindowsChannel, fakehost::heartbeat()}}));
    ASSERT_TRUE(waitForEvent(EVENT_HANDLE_ON_HEARTBEAT, [](const RecordedEvent&) { return true; }));
    host_.dropClient();
    ASSERT_TRUE(connection_->waitForEvent(EVENT_HANDLE_CON_ERROR, 10s));
    connection_->stop();
    // The channels were terminated with the session: no request can reach
    // a released control channel.
    EXPECT_TRUE(eventually([&] {
        CriticalSectionGuard guard(record->GLock);
        return record->GVc6pluginPtr == nullptr;
    }));
    EXPECT_EQ(Logoff(record), 9);
    // The window table stays as the host last reported it.
    EXPECT_EQ(apiGetRdpClientTaskNum(connection_->handle()), 1);
}

} // namespace
