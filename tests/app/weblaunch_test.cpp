// The web launch: the URL parse table, the URL-event stand-in, and the
// launch manager against a scripted service reply and the fake engine.

#include "app/session/RemoteDesktopManager.h"
#include "app/startup/AppInstaller.h"
#include "app/support/FakeEngine.h"
#include "app/support/SessionTestSupport.h"
#include "app/weblaunch/HandleURLEvent.h"
#include "app/weblaunch/WebLaunchUrl.h"
#include "app/weblaunch/WebOpenRdpWorkManager.h"
#include "foundation/json/JsonUtils.h"
#include "foundation/qt_test_app.h"
#include "foundation/urls/CppUrls.h"
#include "widgets/dialog/ProgressDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {

// One row of the parse table: the URL given to parseWebLaunchUrl, whether it must be accepted, and
// the code and browserId an accepted URL must yield. Refused rows leave both fields empty, and
// those fields are not checked for them.
struct ParseCase {
    const char* url;
    bool accepted;
    const char* code;
    const char* browserId;
};

// Accepted rows take the form scheme, "//", then code, browser id and a third field, separated by
// '&'. Empty fields between separators are skipped (c0de&&br1&&&… still yields c0de and br1),
// extra fields after the third are allowed, and the third field's case is not checked. A missing
// or empty third field, a single slash, another scheme, an upper-case scheme or an empty string
// are refused.
const ParseCase kParseCases[] = {
    {"openqevclient://c0de&br1&https://portal.example", true, "c0de", "br1"},
    {"openqevclient://c0de&&br1&&&10.0.0.1:8080&more&fields", true, "c0de", "br1"},
    {"openqevclient://c0de&br1&HTTP://Portal.example", true, "c0de", "br1"},
    {"openqevclient://c0de&br1", false, "", ""},
    {"openqevclient://c0de&br1&", false, "", ""},
    {"openqevclient://", false, "", ""},
    {"openqevclient:/c0de&br1&x", false, "", ""},
    {"https://c0de&br1&portal.example", false, "", ""},
    {"OPENQEVCLIENT://c0de&br1&x", false, "", ""},
    {"", false, "", ""},
};

// Builds a service reply body as a JSON object with Result, Msg and Data keys. Tests use it to
// script either a success (Result 200) or a refusal whose Msg becomes the toast.
std::string reply(int result, const std::string& msg, const JsonValueMap& data)
{
    JsonValueMap top{{"Result", JsonValue(result)}, {"Msg", JsonValue(msg)}, {"Data", JsonValue(data)}};
    return JsonUtils::mapToJsonStr(top);
}

// The Data block of a good reply. Only acctid varies, so two launches can aim at the same account
// set or a different one. Later checks trace host and acctid into the engine's JSON, and tid, uid,
// acctname (as productshortname), productname and prodid into the registry record.
JsonValueMap connectionData(const std::string& acctid = "A1")
{
    return JsonValueMap{{"acctid", JsonValue(acctid)},
                        {"tid", JsonValue("T1")},
                        {"uid", JsonValue("U1")},
                        {"acctname", JsonValue("账套一")},
                        {"productname", JsonValue("云会计")},
                        {"prodid", JsonValue("P9")},
                        {"host", JsonValue("10.0.0.9")},
                        {"key", JsonValue("k")},
                        {"web_api_server", JsonValue("w")},
                        {"name", JsonValue("n")},
                        {"produserid", JsonValue("pu")}};
}

// Looks for the launch's progress dialog among top-level widgets by its object name. It counts
// only while visible, so a dialog that is hidden but not yet deleted counts as gone.
bool progressShown()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "webLaunchProgress" && widget->isVisible()) {
            return true;
        }
    }
    return false;
}

// Each test gets a fresh registry. The manager is reset before the base TearDown because seams()
// hands it a raw pointer to that registry.
class WebLaunchTest : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        makeRegistry();
    }
    void TearDown() override
    {
        manager.reset();
        RegistryTest::TearDown();
    }
    // The seams replace the network and the toast. A request records its browserId, code and
    // baseUrl and keeps only the newest callback in pending, so answer() always replies to the
    // latest request. Toast texts are collected in order.
    WebOpenRdpWorkManager::Seams seams()
    {
        WebOpenRdpWorkManager::Seams s;
        s.registry = registry.get();
        s.request = [this](const std::string& browserId, const std::string& code, const std::string& baseUrl,
                           const AccountPresenter::ReplyCallback& callback) {
            requests.push_back({browserId, code, baseUrl});
            pending = callback;
        };
        s.toast = [this](const std::string& text) { toasts.push_back(text); };
        return s;
    }
    // The manager is owned by the fixture, and the progress dialog must already be showing before
    // any reply arrives.
    void launch()
    {
        manager = std::make_unique<WebOpenRdpWorkManager>(seams());
        manager->openRemoteDeskTopByWeb("br1", CppUrls::getBaseUrl(), "c0de");
        ASSERT_TRUE(progressShown());
    }
    // A status of 0 with an empty body stands for no HTTP answer at all; the cases below expect
    // the network-error toast for it.
    void answer(const std::string& text, int status)
    {
        std::string body = text;
        pending(body, status);
    }

    std::unique_ptr<WebOpenRdpWorkManager> manager;
    std::vector<std::vector<std::string>> requests;
    AccountPresenter::ReplyCallback pending;
    std::vector<std::string> toasts;
};

} // namespace

// Each row runs under a trace of its URL, so a failing row names itself.
TEST(WebLaunchUrl, ParseTable)
{
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.url);
        const std::optional<WebLaunchUrl> parsed = parseWebLaunchUrl(c.url);
        ASSERT_EQ(parsed.has_value(), c.accepted);
        if (parsed) {
            EXPECT_EQ(parsed->code, c.code);
            EXPECT_EQ(parsed->browserId, c.browserId);
        }
    }
}

TEST_F(WebLaunchTest, TheServiceAddressComesFromTheBuildNeverFromTheUrl)
{
    EXPECT_TRUE(openRemoteDeskTopByWeb("openqevclient://c0de&br1&1.2.3.4:80", seams()));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (std::vector<std::string>{"br1", "c0de", CppUrls::getBaseUrl()}));
    EXPECT_FALSE(openRemoteDeskTopByWeb("openqevclient://c0de&br1", seams()));
    EXPECT_EQ(requests.size(), 1u);
    // The self-owned launch ends (and goes) with the network failure.
    answer("", 0);
    EXPECT_EQ(toasts, (std::vector<std::string>{"网络错误请重试"}));
}

// A reply can come after its launch is gone (the maker deleted it, or the
// self-owned one was deleted from the event loop): it is dropped.
TEST_F(WebLaunchTest, AReplyAfterTheLaunchIsGoneIsDropped)
{
    // First half: the fixture's manager is deleted before its reply arrives. The callback still
    // held in pending must then neither toast nor connect.
    launch();
    manager.reset();
    answer(reply(200, "", connectionData()), 200);
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(fake_engine::publicConnects().empty());

    // Second half: a manager that deletes itself. The QPointer turns null once the object is gone,
    // which is what the wait below watches for.
    auto* owned = new WebOpenRdpWorkManager(seams());
    const QPointer<WebOpenRdpWorkManager> stillHere(owned);
    owned->deleteWhenDone();
    owned->openRemoteDeskTopByWeb("br1", CppUrls::getBaseUrl(), "c0de");
    // Kept aside because pending is overwritten by any later request.
    const AccountPresenter::ReplyCallback first = pending;
    answer("", 0);
    // The event loop is spun until the failure reply has led, through deleteWhenDone, to the
    // object's deletion.
    ASSERT_TRUE(waitUntil([&] { return stillHere.isNull(); }));
    // Drops the failure's own toast, so that only a reaction to the late reply would show.
    toasts.clear();
    std::string late = reply(200, "", connectionData());
    first(late, 200);
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(fake_engine::publicConnects().empty());
}

TEST_F(WebLaunchTest, TheUrlEventReachesTheLaunchOnlyOnceInstalled)
{
    std::vector<std::string> launched;
    // The handler is a shared instance. Until it is installed, handleURLEvent returns false and
    // never calls the launch function.
    HandleURLEvent* handler = HandleURLEvent::share();
    handler->setLaunch([&](const std::string& url) {
        launched.push_back(url);
        return true;
    });
    EXPECT_FALSE(handler->isInstalled());
    EXPECT_FALSE(handler->handleURLEvent("openqevclient://c&b&x"));
    AppInstaller installer(0, nullptr);
    // The installer's URL-scheme timer runs this hook. Once it has run, the event reaches the
    // launch function with the URL unchanged.
    installer.setUrlEventInstall([handler] { handler->install(); });
    installer.startUrlSchemeListener();
    ASSERT_TRUE(waitUntil([&] { return handler->isInstalled(); }));
    EXPECT_TRUE(handler->handleURLEvent("openqevclient://c&b&x"));
    EXPECT_EQ(launched, (std::vector<std::string>{"openqevclient://c&b&x"}));
    // Clears the launch function so the shared handler keeps no lambda referring to this test's
    // local vector.
    handler->setLaunch(nullptr);
}

// The installer's timer installs the handler 101 times and then stops and
// goes; a second start counts again from 0, and an installer that ends while
// its timer runs takes the timer with it (ASan sees a tick reaching it).
TEST_F(WebLaunchTest, TheUrlSchemeTimerStopsAfterItsHundredAndFirstTick)
{
    AppInstaller installer(0, nullptr);
    EXPECT_FALSE(installer.isListeningForUrlScheme());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        installer.startUrlSchemeListener();
        EXPECT_TRUE(installer.isListeningForUrlScheme());
        EXPECT_EQ(installer.urlSchemeTickCount(), 0);
        // The limit is passed through build_slowdown::scaledMs so it also holds under sanitizer
        // builds on a busy machine.
        ASSERT_TRUE(waitUntil([&] { return !installer.isListeningForUrlScheme(); }, build_slowdown::scaledMs(20000)));
        EXPECT_EQ(installer.urlSchemeTickCount(), 101);
        // A short spin gives any stray tick the chance to show up in the count.
        spinFor(30);
        EXPECT_EQ(installer.urlSchemeTickCount(), 101) << "the timer ticked on after its last tick";
    }
    {
        // The inner scope destroys the installer while its timer is still running.
        AppInstaller leaving(0, nullptr);
        leaving.startUrlSchemeListener();
        ASSERT_TRUE(waitUntil([&] { return leaving.urlSchemeTickCount() > 0; }));
    }
    spinFor(30);
}

TEST_F(WebLaunchTest, ANetworkFailureOrARefusalIsToastedAndTheDialogGoes)
{
    struct Case {
        std::string reply;
        int status;
        std::string toast;
    };
    // The cases are no answer at all, a 502 carrying an empty object, and a 200 whose Result code
    // is not 200; in the last case Msg is what gets toasted.
    const Case cases[] = {
        {"", 0, "网络错误请重试"},
        {"{}", 502, "网络错误请重试"},
        {reply(4001, "链接已失效", {}), 200, "链接已失效"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast);
        toasts.clear();
        launch();
        answer(c.reply, c.status);
        EXPECT_EQ(toasts, std::vector<std::string>{c.toast});
        // The launch is done as soon as the answer is handled, but the dialog goes later through
        // the event loop, hence the wait.
        EXPECT_TRUE(manager->isDone());
        EXPECT_TRUE(waitUntil([] { return !progressShown(); }));
        EXPECT_TRUE(fake_engine::publicConnects().empty());
    }
}

TEST_F(WebLaunchTest, AGoodReplyConnectsWithoutUserAndOpensTheWindow)
{
    launch();
    answer(reply(200, "", connectionData()), 200);
    // Exactly one connect reaches the fake engine, and its JSON carries host and acctid straight
    // from the reply's Data.
    const auto calls = fake_engine::publicConnects();
    ASSERT_EQ(calls.size(), 1u);
    JsonValueMap sent;
    JsonUtils::stringToJson(calls[0].json, sent);
    EXPECT_EQ(sent["host"].stringValue, "10.0.0.9");
    EXPECT_EQ(sent["acctid"].stringValue, "A1");
    // The dialog stays up while the engine is still connecting.
    EXPECT_TRUE(progressShown());
    // Reporting "connected" on the manager's handle ends the launch, creates one controller and
    // closes the dialog.
    fake_engine::raise(engineEvent(manager->getRdpCode(), EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    ASSERT_TRUE(waitUntil([&] { return manager->isDone(); }));
    EXPECT_TRUE(toasts.empty());
    EXPECT_EQ(controllers->created, 1);
    EXPECT_TRUE(waitUntil([] { return !progressShown(); }));
    // The record, keyed by the launch's handle, has an empty user and password, which is the
    // "without user" of the test name.
    const RemoteConnectInfo record = registry->getConnectInfo().at(manager->getRdpCode());
    EXPECT_EQ(record.user, "");
    EXPECT_EQ(record.password, "");
    EXPECT_EQ(record.type, RemoteConnectInfo::PublicCloud);
    EXPECT_EQ(record.uid, "U1");
    EXPECT_EQ(record.tid, "T1");
    EXPECT_EQ(record.accountData.acctid, "A1");
    EXPECT_EQ(record.accountData.productname, "云会计");
    EXPECT_EQ(record.accountData.product_id, "P9");
    EXPECT_EQ(record.accountData.productshortname, "账套一");
}

TEST_F(WebLaunchTest, AnOpenAccountSetIsRefusedButOneStillConnectingIsNot)
{
    launch();
    answer(reply(200, "", connectionData()), 200);
    const int first = manager->getRdpCode();
    // Still connecting: a second launch of the same set goes ahead.
    auto second = std::make_unique<WebOpenRdpWorkManager>(seams());
    second->openRemoteDeskTopByWeb("br1", CppUrls::getBaseUrl(), "c0de");
    answer(reply(200, "", connectionData()), 200);
    EXPECT_EQ(fake_engine::publicConnects().size(), 2u);
    // The second attempt fails and the first connects, which leaves one open window on account set
    // A1.
    fake_engine::raise(engineEvent(second->getRdpCode(), EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED, 0, 0, "x"));
    fake_engine::raise(engineEvent(first, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    ASSERT_TRUE(waitUntil([&] { return manager->isDone() && second->isDone(); }));
    // Its window is open now: the same set is refused, another set is not.
    toasts.clear();
    launch();
    // The same set is now refused with the in-use toast and makes no third connect, while A2 below
    // does connect.
    answer(reply(200, "", connectionData()), 200);
    EXPECT_EQ(toasts, std::vector<std::string>{"该账套正在使用"});
    EXPECT_EQ(fake_engine::publicConnects().size(), 2u);
    launch();
    answer(reply(200, "", connectionData("A2")), 200);
    EXPECT_EQ(fake_engine::publicConnects().size(), 3u);
}

TEST_F(WebLaunchTest, AConnectionTheEngineCannotMakeEndsTheLaunch)
{
    // The fake engine is scripted to hand back -1 as the connection handle. The launch then ends
    // with a toast, without waiting for any engine event.
    fake_engine::scriptHandles({-1});
    launch();
    answer(reply(200, "", connectionData()), 200);
    EXPECT_EQ(toasts, std::vector<std::string>{"连接失败，请重试"});
    EXPECT_TRUE(manager->isDone());
    EXPECT_TRUE(waitUntil([] { return !progressShown(); }));
}

TEST_F(WebLaunchTest, AConnectionFailureShowsTheEnginesText)
{
    launch();
    // Registered before the answer, so the error is raised from inside the connect that the reply
    // starts. The toast shows the engine's own text, and no controller is created.
    fake_engine::onConnect([](int handle) {
        fake_engine::raise(
            engineEvent(handle, EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED, 0, 0, "连接云平台失败！"));
    });
    answer(reply(200, "", connectionData()), 200);
    ASSERT_TRUE(waitUntil([&] { return manager->isDone(); }));
    EXPECT_EQ(toasts, std::vector<std::string>{"连接云平台失败！"});
    EXPECT_EQ(controllers->created, 0);
}
