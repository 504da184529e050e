// The wrapper over the real engine (no network): which engine events reach
// the listener and with what, what the command codes do to the connection,
// how a connect fills the record, and the close and list functions.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/CalvoraRdp.h"
#include "engine/core/ClientEvents.h"
#include "engine/core/ConnectionEnd.h"
#include "engine/core/RecordText.h"
#include "engine/reset/ResetThread.h"
#include "engine/wrapper/ConnectionSetup.h"
#include "engine/wrapper/EngineEventCallback.h"
#include "engine/wrapper/WrapperState.h"
#include "selection_test_support.h"
#include "wrapper_test_support.h"

using namespace std::chrono_literals;

namespace {

// Used as a handle that no record was created for. Each function's answer to it is checked below.
constexpr int64_t kUnknownHandle = 999999;

std::string fakeResolve(const std::string& host)
{
    return host == "myserver" ? "10.20.30.40" : "";
}

// Each test starts with the recording listener installed and one record made through the API.
// SetUp fails on handles below 2, the smallest handle the tests accept.
class WrapperEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk_init();
        setRdpConnectListener(&listener_);
        handle_ = apiCreateNewRdpClientSettingById();
        ASSERT_GE(handle_, 2);
        record_ = apiGetRdpClientObject(handle_);
    }
    // Removes the listener before listener_ is destroyed, so later events reach no destroyed
    // object.
    void TearDown() override { setRdpConnectListener(nullptr); }

    // Raised as an engine module raises it: status first, then the callback.
    void raise(int32_t type, int64_t w, int64_t l, const char* text = nullptr)
    {
        // The length is strlen of the text, or 0 for a null text. The data argument is always null
        // here, so tests that need redraw data call the callback themselves.
        CalvoraRdpMsgEventHandleCallback(record_, type, w, l, text, text ? static_cast<int64_t>(std::strlen(text)) : 0,
                                         nullptr);
    }
    // Only events for this test's handle are counted, so events of other records made in a test
    // are left out.
    std::vector<SeenInfo> seen() const { return listener_.seenFor(static_cast<int>(handle_)); }

    RecordingListener listener_;
    int64_t handle_ = -1;
    RdpClientObject* record_ = nullptr;
};

// One row per event type. handedOn says whether the listener gets exactly one event. msgCommand,
// value and expectedText are what w, l and the text become on the way.
struct EventCase {
    const char* name;
    int32_t type;
    int64_t w;
    int64_t l;
    const char* text;
    bool handedOn;
    int msgCommand;
    int value;
    std::string expectedText;
};

TEST_F(WrapperEvents, EachEventTypeReachesTheListenerAsTheTableSays)
{
    // As the rows show, an error's double quotes become single quotes and its trailing CR LF goes.
    // Input box, heartbeat, logon status and bell pass w and l on, and every other handed-on type
    // gives 0. An empty URL is not handed on, and the input box text arrives empty.
    const EventCase cases[] = {
        {"connection error", EVENT_HANDLE_CON_ERROR, 4502, 0, "peer \"gone\"\r\n", true, 0, 0, "peer 'gone'"},
        {"input box", EVENT_HANDLE_ON_SET_INPUT_BOX_POS, 40, 60, "x", true, 40, 60, ""},
        {"url", EVENT_HANDLE_ON_OPEN_WEB_URL, 1, 2, "https://help.example.test/a", true, 0, 0,
         "https://help.example.test/a"},
        {"url without text", EVENT_HANDLE_ON_OPEN_WEB_URL, 0, 0, "", false, 0, 0, ""},
        {"redraw", EVENT_HANDLE_REDRAW_ACTION, 5, 6, nullptr, true, 0, 0, ""},
        {"resize", EVENT_HANDLE_REDRAW_DESKTOP_RESIZE, 0, 0, nullptr, false, 0, 0, ""},
        {"post connect", EVENT_HANDLE_CLIENT_VIEW_POST_CONNECT, 1, 1, nullptr, true, 0, 0, ""},
        {"heartbeat", EVENT_HANDLE_ON_HEARTBEAT, 7, 8, "beat", true, 7, 8, ""},
        {"logon status", EVENT_HANDLE_LOGIN_MSG_COMMAND, 1, 3, nullptr, true, 1, 3, ""},
        {"host bell", EVENT_HANDLE_PLAY_SOUND, 200, 880, nullptr, true, 200, 880, ""},
        {"connection result", EVENT_HANDLE_CON_RESULT, 0, 0, "", false, 0, 0, ""},
        {"embed window", EVENT_HANDLE_CON_EMBED_WINDOW, 0, 0, nullptr, false, 0, 0, ""},
        {"menu changed", EVENT_HANDLE_MENU_CHANGED, 2, 0, nullptr, false, 0, 0, ""},
        {"time-out exit", EVENT_HANDLE_ON_TIMEOUT_DISCONNECT, 0, 0, nullptr, false, 0, 0, ""},
        {"channel connect", EVENT_HANDLE_CHANNEL_ON_CONNECT, 0, 0, nullptr, false, 0, 0, ""},
        {"channel disconnect", EVENT_HANDLE_CHANNEL_ON_DIS_CONNECT, 0, 0, nullptr, false, 0, 0, ""},
        {"client stop", EVENT_HANDLE_CLIENT_STOP_ACTION, 0, 0, nullptr, false, 0, 0, ""},
        {"pre connect", EVENT_HANDLE_CLIENT_VIEW_PRE_CONNECT, 0, 0, nullptr, false, 0, 0, ""},
        {"exec terminated", EVENT_HANDLE_ON_EXEC_TERMINATED, 3, 0, nullptr, false, 0, 0, ""},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per row, so only the one event just raised is counted.
        listener_.clear();
        raise(c.type, c.w, c.l, c.text);
        const std::vector<SeenInfo> s = seen();
        if (!c.handedOn) {
            EXPECT_TRUE(s.empty());
            continue;
        }
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].rdpCode, static_cast<int>(handle_));
        EXPECT_EQ(s[0].eventType, c.type);
        // The status is not fixed per row: it must equal the record's status as read back through
        // the API at that moment.
        EXPECT_EQ(s[0].connStatus, apiGetRdpClientConnStatus(handle_));
        EXPECT_EQ(s[0].msgCommand, c.msgCommand);
        EXPECT_EQ(s[0].value, c.value);
        EXPECT_EQ(s[0].text, c.expectedText);
    }
}

TEST_F(WrapperEvents, AKickOffArrivesWithoutItsTextAndWithTheKickoffStatus)
{
    // A kick-off keeps w and l as msgCommand and value but loses its text, and carries
    // CLI_STATUS_KICKOFF.
    raise(EVENT_HANDLE_OTHER_MESSAGE, 3, 4, "logged in elsewhere");
    const std::vector<SeenInfo> s = seen();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].connStatus, CLI_STATUS_KICKOFF);
    EXPECT_EQ(s[0].text, "");
    EXPECT_EQ(s[0].msgCommand, 3);
    EXPECT_EQ(s[0].value, 4);
}

TEST_F(WrapperEvents, ARedrawCarriesWhatChangedInFramePixels)
{
    RdpRedrawRect changed;
    listener_.onEvent([&](RdpRemoteConnectInfo& info) {
        if (info.eventType == EVENT_HANDLE_REDRAW_ACTION) {
            changed = info.changed;
        }
    });
    // The view-scaled half says nothing before the host logon; the frame half does.
    int32_t data[8] = {-1, -1, 1, 1, 300, 200, 64, 32};
    // Eight int32s. The listener's rectangle is taken from entries 4 to 7 as x, y, width and
    // height: 300, 200, 64 and 32.
    CalvoraRdpMsgEventHandleCallback(record_, EVENT_HANDLE_REDRAW_ACTION, 0, 0, nullptr, 0, data);
    EXPECT_EQ(changed.x, 300);
    EXPECT_EQ(changed.y, 200);
    EXPECT_EQ(changed.width, 64);
    EXPECT_EQ(changed.height, 32);
    // Without data the whole frame counts as changed.
    changed = {1, 1, 1, 1};
    CalvoraRdpMsgEventHandleCallback(record_, EVENT_HANDLE_REDRAW_ACTION, 0, 0, nullptr, 0, nullptr);
    EXPECT_TRUE(changed.isEmpty());
}

TEST_F(WrapperEvents, RedrawAndClientStartOfAnUnknownHandleAreDropped)
{
    for (int32_t type : {EVENT_HANDLE_REDRAW_ACTION, EVENT_HANDLE_CLIENT_START_ACTION}) {
        // Both types, sent for a handle with no record, return 1, and the listener sees nothing.
        EXPECT_EQ(DemoRdpClientEventCallback(kUnknownHandle, type, 0, 0, nullptr, 0, nullptr), 1);
    }
    EXPECT_TRUE(listener_.seen().empty());
}

TEST_F(WrapperEvents, ClientStartReachesTheListenerBeforeTheClientThreadStarts)
{
    // Starts true, so a listener that never runs fails the check below.
    bool threadDuringListener = true;
    listener_.onEvent([&](RdpRemoteConnectInfo& info) {
        if (info.eventType == EVENT_HANDLE_CLIENT_START_ACTION) {
            threadDuringListener = record_->GClientThread != nullptr;
        }
    });
    // Carries w 1024 and l 768. The listener runs and only then is the client thread created, as
    // the checks after it show.
    raise(EVENT_HANDLE_CLIENT_START_ACTION, 1024, 768);
    // The client thread may already report its failed connect after it.
    ASSERT_FALSE(seen().empty());
    EXPECT_EQ(seen()[0].eventType, EVENT_HANDLE_CLIENT_START_ACTION);
    EXPECT_EQ(seen()[0].connStatus, CLI_STATUS_CONNECTING);
    EXPECT_FALSE(threadDuringListener);
    EXPECT_NE(record_->GClientThread, nullptr);
    // Stops the client thread started above.
    apiToStopRdp(handle_);
}

TEST_F(WrapperEvents, WithoutAListenerEventsAreDroppedQuietly)
{
    // Clearing the listener leaves listener_ installed nowhere, so its empty record proves both
    // events were dropped.
    setRdpConnectListener(nullptr);
    raise(EVENT_HANDLE_CON_ERROR, 1, 0, "x");
    raise(EVENT_HANDLE_SEND_MSG_COMMAND, CMD_CODE_REMOTE_APP_CLOSED, 0);
    EXPECT_TRUE(listener_.seen().empty());
}

TEST_F(WrapperEvents, AFailureCodeResetsTheConnectionAndSaysNothingWhenItHasNoMessage)
{
    // The password is set so that the reset's wipe can be seen.
    apiSetRdpClientGBufPwd(handle_, "session-secret");
    // A failure code with no message. The connection ends and the password is wiped before raise
    // returns.
    raise(EVENT_HANDLE_SEND_MSG_COMMAND, CMD_CODE_PLATFORM_FLAG_40, 0);
    EXPECT_TRUE(connectionEnded(record_));
    EXPECT_STREQ(record_->GBufPwd, "");
    // The reset's 204 stops the RDP client (its context goes), its 202
    // leaves the connection disconnected; neither has a message.
    ASSERT_TRUE(eventually([this] { return apiGetRdpClientConnStatus(handle_) == CLI_STATUS_DISCONNECTED; }, 10000));
    // GToReset falls back to 0 once the reset has run, and by then the RDP client's context is
    // gone.
    ASSERT_TRUE(eventually([this] { return record_->GToReset.load() == 0; }, 10000));
    EXPECT_EQ(record_->ContextPtr.load(), nullptr);
    EXPECT_TRUE(seen().empty());
}

TEST_F(WrapperEvents, AFailureCodeWithAMessageResetsFirstThenSaysIt)
{
    // Records the state when the message is delivered, to prove the reset came first.
    bool resetBeforeMessage = false;
    apiSetRdpClientGBufPwd(handle_, "session-secret");
    listener_.onEvent(
        [&](RdpRemoteConnectInfo&) { resetBeforeMessage = connectionEnded(record_) && record_->GBufPwd[0] == '\0'; });
    raise(EVENT_HANDLE_SEND_MSG_COMMAND, CMD_CODE_CLOUD_SERVER_OFFLINE, 0);
    // Waiting for the reset to finish makes the event count below final.
    ASSERT_TRUE(eventually([this] { return record_->GToReset.load() == 0; }, 10000));
    const std::vector<SeenInfo> s = seen();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(resetBeforeMessage);
    EXPECT_EQ(s[0].eventType, EVENT_HANDLE_SEND_MSG_COMMAND);
    EXPECT_EQ(s[0].text, "云服务器已离线！");
    // The code goes in w, yet msgCommand and value arrive as 0 with the failed status.
    EXPECT_EQ(s[0].msgCommand, 0);
    EXPECT_EQ(s[0].value, 0);
    EXPECT_EQ(s[0].connStatus, CLI_STATUS_CONNECT_FAILED);
}

TEST_F(WrapperEvents, ARemoteApplicationClosingIsToldWithoutAReset)
{
    apiSetRdpClientGBufPwd(handle_, "session-secret");
    // Told with its message, but the connection stays and the password is kept.
    raise(EVENT_HANDLE_SEND_MSG_COMMAND, CMD_CODE_REMOTE_APP_CLOSED, 0);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text, "远程应用程序关闭");
    EXPECT_FALSE(connectionEnded(record_));
    EXPECT_STREQ(record_->GBufPwd, "session-secret");
}

TEST_F(WrapperEvents, ANetworkFaultIsToldOnlyBeforeTheHostsLogon)
{
    // Both codes give the network fault message only while GLoginStatus is 0. With 1 they are
    // silent, and neither ends the connection.
    for (int64_t code : {CMD_CODE_RELAY_PLATFORM_CLOSED, CMD_CODE_RELAY_LOCAL_SEND_FAILED}) {
        SCOPED_TRACE(code);
        listener_.clear();
        record_->GLoginStatus = 0;
        raise(EVENT_HANDLE_SEND_MSG_COMMAND, code, 0);
        ASSERT_EQ(seen().size(), 1u);
        EXPECT_EQ(seen()[0].text, "发生网络故障，请检查网络");
        listener_.clear();
        record_->GLoginStatus = 1;
        raise(EVENT_HANDLE_SEND_MSG_COMMAND, code, 0);
        EXPECT_TRUE(seen().empty());
    }
    EXPECT_FALSE(connectionEnded(record_));
}

TEST_F(WrapperEvents, TheHostsLogonSetsEachConnectionsOwnViewSize)
{
    const int64_t older = handle_;
    const int64_t newer = apiCreateNewRdpClientSettingById();
    // Each handle gets its own size, with the newer one stored last.
    storeViewSize(older, {1280, 720});
    storeViewSize(newer, {1920, 1080});
    // Raised on the older record, so the size applied must be 1280x720 and not the 1920x1080
    // stored later.
    raise(EVENT_HANDLE_SEND_MSG_COMMAND, CMD_CODE_HOST_LOGON_OK, 0);
    EXPECT_EQ(record_->ClientWidth, 1280);
    EXPECT_EQ(record_->ClientHeight, 720);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text, "连接成功");
    EXPECT_EQ(seen()[0].connStatus, CLI_STATUS_CONNECTED);
}

TEST_F(WrapperEvents, ResetStartedStopsTheRdpClient)
{
    // The record has a context from its creation. The reset-started code removes it at once and
    // tells the listener nothing.
    ASSERT_NE(record_->ContextPtr.load(), nullptr);
    raise(EVENT_HANDLE_SEND_MSG_COMMAND, CMD_CODE_RESET_STARTED, 0);
    EXPECT_EQ(record_->ContextPtr.load(), nullptr);
    EXPECT_TRUE(seen().empty());
}

TEST_F(WrapperEvents, ConnectFillsTheRecordByDeskModeAndCloudMode)
{
    // A 100-character host name, which the record keeps as its first 63 characters.
    apiInitDeviceInfo(std::string(100, 'h').c_str(), "Debian 12");
    PrivateCloudParams p;
    p.serverId = "123456";
    p.password = "desk-secret";
    p.deskMode = 0;
    p.userId = "user-1";
    p.time = "20261215";
    p.connId = "conn-1";
    p.random = "rand-1";
    p.sign = "sign-1";
    p.serialNumber = "SERIAL-7";
    p.sharedFolder = "/tmp/sdisk";
    // A numeric id with desk mode 0 gives cloud mode 0 and no platform address. The id is copied
    // into PrivateServerId, BufAuthcode and GBufUsr, GBufPwd gets one character, and DeskPassword
    // stays empty.
    fillPrivateCloudRecord(handle_, p, fakeResolve);
    EXPECT_EQ(record_->GCloudmode, 0);
    EXPECT_STREQ(record_->BufUniqueCldgp, "123456");
    EXPECT_EQ(record_->GCldpltaddr, nullptr);
    EXPECT_STREQ(record_->DeskPassword, "");
    EXPECT_EQ(record_->DeskMode, 0);
    EXPECT_STREQ(record_->DeskUserId, "user-1");
    EXPECT_STREQ(record_->DeskTime, "20261215");
    EXPECT_STREQ(record_->DeskConnId, "conn-1");
    EXPECT_STREQ(record_->DeskRand, "rand-1");
    EXPECT_STREQ(record_->DeskSign, "sign-1");
    EXPECT_STREQ(record_->BufSerialNumber, "SERIAL-7");
    EXPECT_STREQ(record_->SharedDiskPath, "/tmp/sdisk");
    EXPECT_EQ(record_->BtnSender, 1);
    EXPECT_EQ(record_->GClnttype, 0);
    EXPECT_STREQ(record_->PrivateServerId, "123456");
    EXPECT_STREQ(record_->BufAuthcode, "123456");
    EXPECT_STREQ(record_->GBufUsr, "123456");
    EXPECT_EQ(std::strlen(record_->GBufPwd), 1u);
    EXPECT_EQ(std::string(record_->DeviceHostName), std::string(63, 'h'));
    EXPECT_STREQ(record_->DeviceInfo, "Debian 12");

    const int64_t second = apiCreateNewRdpClientSettingById();
    RdpClientObject* r = apiGetRdpClientObject(second);
    // A name with desk mode 1 gives cloud mode 1, the group token, and a platform entry resolved
    // through fakeResolve at port 8696. Here the desk password is kept.
    p.serverId = "myserver";
    p.deskMode = 1;
    fillPrivateCloudRecord(second, p, fakeResolve);
    EXPECT_EQ(r->GCloudmode, 1);
    EXPECT_STREQ(r->BufUniqueCldgp, "PrivateZoneGroupToken");
    ASSERT_NE(r->GCldpltaddr, nullptr);
    EXPECT_STREQ(r->GCldpltaddr->address, "10.20.30.40");
    EXPECT_EQ(r->GCldpltaddr->port, 8696);
    EXPECT_STREQ(r->DeskPassword, "desk-secret");
    EXPECT_EQ(r->DeskMode, 1);
}

TEST_F(WrapperEvents, ThePlatformAddressSettingReplacesOnlyTheAddressAnIdNames)
{
    struct Case {
        const char* serverId;
        const char* setting; // null: unset
        int cloudMode;
        const char* address; // null: no platform entry
    };
    // With QEV_ENGINE_PRIVATE_PLATFORM_ADDR set, the setting replaces the address of any id that
    // names a platform. An empty setting acts as unset. Unset, an id fakeResolve cannot resolve
    // (K1001) is used as the address itself. The numeric id stays cloud mode 0 with no entry even
    // with the setting.
    const Case cases[] = {
        {"K1001", "127.0.0.1", 1, "127.0.0.1"},    {"K1001", nullptr, 1, "K1001"},
        {"myserver", "127.0.0.1", 1, "127.0.0.1"}, {"myserver", "", 1, "10.20.30.40"},
        {"myserver", nullptr, 1, "10.20.30.40"},   {"123456", "127.0.0.1", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.serverId) + " / " + (c.setting ? c.setting : "unset"));
        // Set or cleared before each fill, as the fill reads it.
        if (c.setting) {
            setenv("QEV_ENGINE_PRIVATE_PLATFORM_ADDR", c.setting, 1);
        } else {
            unsetenv("QEV_ENGINE_PRIVATE_PLATFORM_ADDR");
        }
        const int64_t h = apiCreateNewRdpClientSettingById();
        RdpClientObject* r = apiGetRdpClientObject(h);
        PrivateCloudParams p;
        p.serverId = c.serverId;
        fillPrivateCloudRecord(h, p, fakeResolve);
        EXPECT_EQ(r->GCloudmode, c.cloudMode);
        EXPECT_STREQ(r->PrivateServerId, c.serverId);
        if (c.address) {
            ASSERT_NE(r->GCldpltaddr, nullptr);
            EXPECT_STREQ(r->GCldpltaddr->address, c.address);
        } else {
            EXPECT_EQ(r->GCldpltaddr, nullptr);
        }
    }
    // Leaves the setting unset for the tests that follow.
    unsetenv("QEV_ENGINE_PRIVATE_PLATFORM_ADDR");
}

TEST_F(WrapperEvents, PublicCloudDataNeedAllSevenKeys)
{
    // produserid is a JSON number, 42, and is read back as the string "42".
    const std::string full = R"({"host":"myserver","key":"k","web_api_server":"https://web.test","name":"Ann",)"
                             R"("produserid":42,"uid":"u-7","acctid":"a-1"})";
    PublicCloudParams p;
    ASSERT_TRUE(parsePublicCloudParams(full, &p));
    EXPECT_EQ(p.host, "myserver");
    EXPECT_EQ(p.productUserId, "42");
    EXPECT_EQ(p.userId, "u-7");
    for (const char* key : {"host", "key", "web_api_server", "name", "produserid", "uid", "acctid"}) {
        SCOPED_TRACE(key);
        std::string lacking = full;
        const std::string quoted = std::string("\"") + key + "\":";
        // Renames exactly one key to "other", so each pass lacks one of the seven, and each must
        // fail.
        lacking.replace(lacking.find(quoted), quoted.size(), "\"other\":");
        PublicCloudParams q;
        EXPECT_FALSE(parsePublicCloudParams(lacking, &q));
    }
    PublicCloudParams none;
    EXPECT_FALSE(parsePublicCloudParams("", &none));
    EXPECT_FALSE(parsePublicCloudParams("not json", &none));
    // An object lacking every key makes connectPublicCloud return -1.
    EXPECT_EQ(connectPublicCloud("{}", "S", "/tmp", 800, 600), -1);

    fillPublicCloudRecord(handle_, p, fakeResolve);
    EXPECT_EQ(record_->GClnttype, 1);
    EXPECT_EQ(record_->GCloudmode, 1);
    EXPECT_STREQ(record_->GCldpltaddr->address, "10.20.30.40");
    EXPECT_STREQ(record_->BufOutKey, "k");
    EXPECT_STREQ(record_->BufWebSrv, "https://web.test");
    EXPECT_STREQ(record_->BufUsrName, "Ann");
    EXPECT_STREQ(record_->GBufUsr, "myserver");
    EXPECT_STREQ(record_->BufUniqueCldgp, "PrivateZoneGroupToken");
}

TEST_F(WrapperEvents, CloseAndListsOfKnownAndUnknownHandles)
{
    // With no record, close gives -1 and both lists are empty. mouseScroll answers 1 and
    // mouseLeftPress answers 0.
    EXPECT_EQ(closeRemoteDesk(kUnknownHandle), -1);
    EXPECT_TRUE(getAppList(kUnknownHandle).empty());
    EXPECT_TRUE(getPrivateCloudOpenedApps(kUnknownHandle).empty());
    activatePrivateCloudAppWindow(kUnknownHandle, 1);
    EXPECT_EQ(mouseScroll(kUnknownHandle, 0x1F8, 1, 1), 1);
    EXPECT_EQ(mouseLeftPress(kUnknownHandle, 1, 1), 0);

    EXPECT_TRUE(getAppList(handle_).empty());
    // The application table is made first and the call returns 1. Before that, getAppList gives an
    // empty list.
    ASSERT_EQ(apiInitRdpClientGCldappinfoBuf(handle_), 1);
    {
        // The entries and their counts are written under the record's GLock.
        CriticalSectionGuard guard(record_->GLock);
        copyText(record_->GCldappinfoBuf[0].name, "Ledger");
        copyText(record_->GCldappinfoBuf[1].name, "Reports");
        record_->GCldAppInfoLen = 2;
        record_->TaskList[0].hwnd = 0x5150;
        copyText(record_->TaskList[0].title, "Book 1");
        record_->TaskNum = 1;
    }
    const std::vector<tagCLDAPPINFO_> apps = getAppList(handle_);
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_STREQ(apps[1].name, "Reports");
    const std::vector<tagTaskBar_> windows = getPrivateCloudOpenedApps(handle_);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].hwnd, 0x5150u);
    EXPECT_STREQ(windows[0].title, "Book 1");

    EXPECT_EQ(closeRemoteDesk(handle_), 1);
    // A second close of the same open handle returns 0.
    EXPECT_EQ(closeRemoteDesk(handle_), 0);
    // The close gave the handle up: once logged off its connection is freed,
    // and the handle still answers: a close again has nothing to do, the
    // application table went with the connection, the window table stays.
    ASSERT_TRUE(waitReleased(handle_, std::chrono::seconds(10)));
    EXPECT_EQ(apiGetRdpClientObject(handle_), record_);
    EXPECT_EQ(closeRemoteDesk(handle_), 0);
    EXPECT_TRUE(getAppList(handle_).empty());
    const std::vector<tagTaskBar_> kept = getPrivateCloudOpenedApps(handle_);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_STREQ(kept[0].title, "Book 1");
}

TEST_F(WrapperEvents, TheLastListenerSetWins)
{
    // Setting a second listener replaces the first, so the heartbeat reaches only other.
    RecordingListener other;
    setRdpConnectListener(&other);
    raise(EVENT_HANDLE_ON_HEARTBEAT, 0, 0);
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(other.seenFor(static_cast<int>(handle_)).size(), 1u);
}

} // namespace
