// Connection attempts on the fake engine: refusals, the outcome of the first
// final event, the window before the callback, the service report, and an
// attempt destroyed while engine threads are inside it.

#include "app/session/RdpManager.h"
#include "app/session/RemoteDesktopManager.h"
#include "app/support/FakeEngine.h"
#include "app/support/SessionTestSupport.h"
#include "foundation/qt_test_app.h"
#include "foundation/settings/CAppSetting.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>
#include <thread>

namespace {

// The settings read by attempts (device id, S: folder), in a home folder of
// the test's own.
class SettingsEnvironment : public ::testing::Environment {
public:
    // HOME is set before CAppSetting is built, so that the settings object made next finds the
    // temporary folder as its home; made the other way round, it would see the user's real home.
    void SetUp() override
    {
        ::setenv("HOME", home.path().toUtf8().constData(), 1);
        g_cappSetting = new CAppSetting();
    }
    void TearDown() override
    {
        // The global goes back to null after the delete, so no code running later can reach the
        // freed settings through it.
        delete g_cappSetting;
        g_cappSetting = nullptr;
    }

private:
    // QTemporaryDir removes the folder, and all that the settings wrote into it, when the
    // environment object is destroyed.
    QTemporaryDir home;
};
::testing::Environment* const settingsEnvironment = ::testing::AddGlobalTestEnvironment(new SettingsEnvironment());

// One call of the service-report callback that newAttempt hands to every RdpManager, with the
// fields in the callback's argument order.
struct Report {
    std::string uid;
    std::string connectId;
    std::string remark;
};

// Each test reads the outcomes, the window count at each callback and the service reports that its
// attempts left in these vectors.
class AttemptTest : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        makeRegistry();
    }
    std::unique_ptr<RdpManager> newAttempt()
    {
        // The registry goes in as a raw pointer, so every attempt must be reset before the
        // fixture's registry is.
        return std::make_unique<RdpManager>(
            registry.get(), [this](const std::string& uid, const std::string& id, const std::string& remark) {
                reports.push_back(Report{uid, id, remark});
            });
    }
    RdpConnectCallback recordOutcome()
    {
        // These checks hold for refusals and failures too: the reply itself is always a success
        // with code 200, and the connection's fate travels in the data (connected, message,
        // engineOutcome).
        return [this](ReponseResult<RdpConnectResult>& result) {
            EXPECT_TRUE(result.isSuc());
            EXPECT_EQ(result.getResult(), 200);
            outcomes.push_back(result.getData());
            // Stores controllers->created at the moment of the callback: 1 means the session
            // window existed before the outcome was delivered, 0 that it did not yet exist.
            windowsWhenCalled.push_back(controllers->created);
        };
    }
    // An attempt for a list entry, started.
    std::unique_ptr<RdpManager> start(const std::string& connectId, const std::string& remark = "remark")
    {
        auto attempt = newAttempt();
        RMCConnectInfo entry = listEntry(connectId);
        entry.connectRemark = remark;
        // "user-9" is the uid that later shows up in the service report of a connected attempt.
        attempt->enterPriCloud(entry, "user-9", recordOutcome());
        return attempt;
    }
    bool waitForOutcome()
    {
        // True once the first outcome has come, so tests may index outcomes[0] afterwards.
        return waitUntil([this] { return !outcomes.empty(); });
    }

    std::vector<RdpConnectResult> outcomes;
    std::vector<int> windowsWhenCalled;
    std::vector<Report> reports;
};

// An open session window for the connection ID.
void openSession(RemoteDesktopManager& registry, RMCConnectInfo entry)
{
    // Login, then the engine's CONNECTED event for that handle, then startRemoteDesktop: after
    // these three steps the registry lists an open window for entry.connectId.
    const int rdpCode = registry.loginPrivateCloud(entry, "dev", "/s", 800, 600, true, entry.connectId);
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    registry.startRemoteDesktop(rdpCode);
}

} // namespace

// A refusal is answered inside start itself, since outcomes holds exactly one entry as soon as it
// returns. That outcome is final but not the engine's. Only the case whose handles script is {-1}
// makes an engine connect call.
TEST_F(AttemptTest, RefusalsAnswerAtOnceWithoutTheEngine)
{
    struct Case {
        const char* name;
        std::optional<std::string> openId; // a session window open for this ID
        std::string connectId;
        std::vector<int> handles; // what the engine hands out
        std::string message;
    };
    // IDs must begin with an upper-case K at the very start. "K123 " counts as in use while "K123"
    // is open, so the check passes over a trailing space but refuses a leading one.
    const Case cases[] = {
        {"lower-case k", std::nullopt, "k123", {}, RdpManager::kVersionMismatchText},
        {"space before K", std::nullopt, " K123", {}, RdpManager::kVersionMismatchText},
        {"no K", std::nullopt, "A123", {}, RdpManager::kVersionMismatchText},
        {"window open", std::string("K123"), "K123", {}, RdpManager::kInUseText},
        {"window open, trailing space", std::string("K123"), "K123 ", {}, RdpManager::kInUseText},
        {"same spaced ID open", std::string("K123 "), "K123 ", {}, RdpManager::kInUseText},
        {"engine has no connection", std::nullopt, "K123", {-1}, RdpManager::kConnectFailedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh registry and a reset engine, so a window opened for one case is
        // never seen by the next.
        makeRegistry();
        if (c.openId) {
            openSession(*registry, listEntry(*c.openId));
        }
        fake_engine::scriptHandles(c.handles);
        const size_t connectsBefore = fake_engine::privateConnects().size();
        outcomes.clear();
        auto attempt = start(c.connectId);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_FALSE(outcomes[0].connected);
        EXPECT_FALSE(outcomes[0].engineOutcome);
        EXPECT_TRUE(outcomes[0].finalOutcome);
        EXPECT_EQ(outcomes[0].message, c.message);
        EXPECT_EQ(fake_engine::privateConnects().size(), connectsBefore + (c.handles.empty() ? 0 : 1));
        attempt.reset();
        // The predicate is never true, so this waits out its whole bound of 10 and lets queued
        // work for the attempt run before the registry and the engine are torn down.
        waitUntil([] { return false; }, 10);
        registry.reset();
        fake_engine::reset();
    }
}

TEST_F(AttemptTest, ALogonReplyChoosesItsMessageByStatus)
{
    // Statuses 10, 11 and 12 each have a text of their own. Any other status gets the generic text
    // with the number appended, as 99 gives the text ending in （99).
    const std::pair<int, std::string> cases[] = {
        {10, "签名错误，请重试！"},      {11, "本地时间与服务器时间不一致，请重试！"},
        {12, "口令错误，请重新输入！"},  {99, "请求出错，请重试！（99)"},
        {-6, "请求出错，请重试！（-6)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        outcomes.clear();
        auto attempt = start("K1");
        // Although the login event carries CONNECTING, it ends the attempt: the outcome has
        // engineOutcome set and connected false.
        fake_engine::raise(
            engineEvent(attempt->getRdpCode(), EVENT_HANDLE_LOGIN_MSG_COMMAND, CLI_STATUS_CONNECTING, c.first));
        ASSERT_TRUE(waitForOutcome());
        EXPECT_FALSE(outcomes[0].connected);
        EXPECT_TRUE(outcomes[0].engineOutcome);
        EXPECT_EQ(outcomes[0].message, c.second);
    }
}

TEST_F(AttemptTest, AFailureCarriesTheEnginesText)
{
    auto attempt = start("K1");
    // The engine's text is passed through unchanged, and a failed connection sends no service
    // report.
    fake_engine::raise(engineEvent(attempt->getRdpCode(), EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECT_FAILED, 0,
                                   0, "连接云平台失败！"));
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(outcomes[0].message, "连接云平台失败！");
    EXPECT_TRUE(reports.empty());
}

TEST_F(AttemptTest, TheWindowExistsBeforeTheCallbackAndTheConnectionIsReported)
{
    auto attempt = start("K1", "");
    fake_engine::raise(engineEvent(attempt->getRdpCode(), EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    ASSERT_TRUE(waitForOutcome());
    EXPECT_TRUE(outcomes[0].connected);
    EXPECT_TRUE(outcomes[0].engineOutcome);
    EXPECT_EQ(outcomes[0].message, "");
    // 1 here shows that the window controller was created before the callback ran.
    EXPECT_EQ(windowsWhenCalled[0], 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].uid, "user-9");
    EXPECT_EQ(reports[0].connectId, "K1");
    EXPECT_EQ(reports[0].remark, "");
    // The window's record carries the title the attempt chose.
    EXPECT_EQ(registry->getConnectInfo().at(attempt->getRdpCode()).title, "K1");
}

TEST_F(AttemptTest, AConnectionIdAttemptSignsWithoutCodeAndReportsTheDeviceId)
{
    auto attempt = newAttempt();
    // On the connection-ID road, deskMode is 1 and the password is passed through as given. The
    // serial number and the shared folder come from the settings, and the report's uid is the
    // device id, not a user id.
    attempt->enterPriCloudByConnectId("K77", "pass", recordOutcome());
    const FakePrivateConnect call = fake_engine::privateConnects().at(0);
    EXPECT_EQ(call.deskMode, 1);
    EXPECT_EQ(call.password, "pass");
    EXPECT_EQ(call.serialNumber, g_cappSetting->getDeviceId());
    EXPECT_EQ(call.sharedFolder, g_cappSetting->getSDiskPath());
    fake_engine::raise(engineEvent(attempt->getRdpCode(), EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    ASSERT_TRUE(waitForOutcome());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].uid, g_cappSetting->getDeviceId());
    EXPECT_FALSE(reports[0].uid.empty());
}

TEST_F(AttemptTest, TheTitleCarriesTheRemark)
{
    auto attempt = start("K1", "财务");
    fake_engine::raise(engineEvent(attempt->getRdpCode(), EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    ASSERT_TRUE(waitForOutcome());
    // The newest controller is read under controllers->mutex. The title is the ID followed by the
    // remark in parentheses; with an empty remark it is the ID alone, as in the test above.
    std::lock_guard<std::mutex> lock(controllers->mutex);
    EXPECT_EQ(static_cast<FakeController*>(controllers->newest)->record.title, "K1(财务)");
}

TEST_F(AttemptTest, OtherHandlesAndProgressChangeNothingAndOnlyTheFirstOutcomeCounts)
{
    auto attempt = start("K1");
    const int own = attempt->getRdpCode();
    // A failure on another handle is ignored. Start and heartbeat events are progress only, so 50
    // later no outcome has arrived.
    fake_engine::raise(engineEvent(own + 100, EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED, 0, 0, "other"));
    fake_engine::raise(engineEvent(own, EVENT_HANDLE_CLIENT_START_ACTION, CLI_STATUS_START_CONN));
    fake_engine::raise(engineEvent(own, EVENT_HANDLE_ON_HEARTBEAT, CLI_STATUS_CONNECTING));
    spinFor(50);
    EXPECT_TRUE(outcomes.empty());
    // Two final events on two engine threads at once.
    fake_engine::raiseAsync(engineEvent(own, EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED, 0, 0, "first"));
    fake_engine::raiseAsync(engineEvent(own, EVENT_HANDLE_CON_ERROR, CLI_STATUS_DISCONNECTED, 0, 0, "second"));
    fake_engine::joinEngineThreads();
    ASSERT_TRUE(waitForOutcome());
    spinFor(50);
    // Even after both engine threads are joined and a further 50 has passed, the second final
    // event has produced nothing.
    EXPECT_EQ(outcomes.size(), 1u);
}

TEST_F(AttemptTest, AFailureReportedInsideTheConnectCallIsNotLost)
{
    // The hook raises the event inside the engine's connect call, before start has returned. The
    // attempt must still catch it and not lose it.
    fake_engine::onConnect([](int handle) {
        fake_engine::raise(
            engineEvent(handle, EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED, 0, 0, "本地网络错误"));
    });
    auto attempt = start("K1");
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(outcomes[0].message, "本地网络错误");
}

TEST_F(AttemptTest, ASuccessReportedInsideTheConnectCallOpensTheWindow)
{
    fake_engine::onConnect([](int handle) {
        fake_engine::raise(engineEvent(handle, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    });
    auto attempt = start("K1");
    ASSERT_TRUE(waitForOutcome());
    EXPECT_TRUE(outcomes[0].connected);
    EXPECT_EQ(windowsWhenCalled[0], 1);
    // No handle is closed, so a success reported during the connect call keeps its connection.
    EXPECT_TRUE(fake_engine::closedHandles().empty());
}

TEST_F(AttemptTest, ASilentConnectionEndsInTheTimeoutMessage)
{
    // In this registry a connection with no final event ends by timeout, which counts as an engine
    // outcome and carries the timeout text.
    makeTimingOutRegistry();
    auto attempt = start("K1");
    ASSERT_TRUE(waitForOutcome());
    EXPECT_FALSE(outcomes[0].connected);
    EXPECT_TRUE(outcomes[0].engineOutcome);
    EXPECT_EQ(outcomes[0].message, "连接超时，请重试");
}

// K2 connects before K1. Each attempt still gets its own outcome, and in the end there are two
// windows and two registry records.
TEST_F(AttemptTest, TwoAttemptsWhereTheEarlierConnectsLater)
{
    std::vector<RdpConnectResult> second;
    auto first = start("K1");
    auto other = newAttempt();
    other->enterPriCloud(listEntry("K2"), "user-9",
                         [&](ReponseResult<RdpConnectResult>& r) { second.push_back(r.getData()); });
    fake_engine::raise(engineEvent(other->getRdpCode(), EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    ASSERT_TRUE(waitUntil([&] { return !second.empty(); }));
    fake_engine::raise(engineEvent(first->getRdpCode(), EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    ASSERT_TRUE(waitForOutcome());
    EXPECT_TRUE(outcomes[0].connected);
    EXPECT_TRUE(second[0].connected);
    EXPECT_EQ(controllers->created, 2);
    EXPECT_EQ(registry->getConnectInfo().size(), 2u);
}

TEST_F(AttemptTest, DestroyingAnAttemptDropsItsQueuedOutcomeAndKeepsTheConnection)
{
    auto attempt = start("K1");
    const int rdpCode = attempt->getRdpCode();
    // The final event is raised first, and the attempt is destroyed before its outcome can be
    // delivered. The spin that follows gives any queued delivery time to show up.
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    attempt.reset();
    spinFor(50);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(controllers->created, 0);
    // Dropping the attempt creates no window, yet the engine handle stays open.
    EXPECT_TRUE(fake_engine::closedHandles().empty());
}

TEST_F(AttemptTest, AnAttemptDestroyedWhileEngineThreadsAreInsideIt)
{
    // The sanitizers see any call that reaches a destroyed attempt.
    for (int round = 0; round < 100; ++round) {
        // In each round eight engine threads race the reset. processEvents then delivers anything
        // still queued, and none of it may reach the callback.
        auto attempt = start("K1");
        const int rdpCode = attempt->getRdpCode();
        for (int i = 0; i < 4; ++i) {
            fake_engine::raiseAsync(engineEvent(rdpCode, EVENT_HANDLE_ON_HEARTBEAT, CLI_STATUS_CONNECTING));
            fake_engine::raiseAsync(engineEvent(rdpCode, EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED, 0, 0, "x"));
        }
        attempt.reset();
        fake_engine::joinEngineThreads();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(outcomes.empty());
}

namespace {

// The account-set road keeps the user's wrapped password; the one-string
// entry then connects the service's connection data as a public-cloud
// session under the attempt's handle, and the registry's record carries that
// password. The callback handed to enterRdp is not kept: no outcome of that
// connection reaches it.
TEST_F(AttemptTest, TheAccountSetEntryConnectsThePublicCloudDataWithTheKeptPassword)
{
    auto attempt = newAttempt();
    AccountData account;
    // enterRdp only keeps the wrapped password; it does not reach the engine at all.
    attempt->enterRdp("86-138", "wrapped", "user-9", "token", account, recordOutcome());
    EXPECT_TRUE(fake_engine::publicConnects().empty()) << "enterRdp starts nothing";
    const std::string data = "{\"host\":\"h\",\"key\":\"k\"}";
    // enterAcc connects the given data as it stands, with the device id as the serial number. The
    // handle the engine hands out becomes the attempt's rdpCode.
    attempt->enterAcc(data);
    const std::vector<FakePublicConnect> connects = fake_engine::publicConnects();
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].json, data);
    EXPECT_EQ(connects[0].serialNumber, g_cappSetting->getDeviceId());
    const int rdpCode = connects[0].handle;
    EXPECT_EQ(attempt->getRdpCode(), rdpCode);

    // The registry lists a record once its window is open.
    registry->startRemoteDesktop(rdpCode);
    const std::map<long long, RemoteConnectInfo> sessions = registry->getConnectInfo();
    ASSERT_EQ(sessions.count(rdpCode), 1u);
    const RemoteConnectInfo& record = sessions.at(rdpCode);
    EXPECT_EQ(record.type, RemoteConnectInfo::PublicCloud);
    EXPECT_EQ(record.password, "wrapped");
    EXPECT_EQ(record.user, "") << "nothing sets the attempt's user name";

    // The failure on the attempt's own handle reaches neither the callback nor the service report.
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED, 0, 0, "x"));
    spinFor(50);
    EXPECT_TRUE(outcomes.empty()) << "the callback given to enterRdp was called";
    EXPECT_TRUE(reports.empty());
}

} // namespace
