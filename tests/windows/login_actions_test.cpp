// The login page's sign-in roads against the fake service and the fake
// engine: what each login answer leads to, the connection-ID road, and one
// submission at a time.

#include "app/support/FakeEngine.h"
#include "fake_service/FakeServiceEndpoints.h"
#include "foundation/data/CLoginHistories.h"
#include "foundation/qt_test_app.h"
#include "foundation/settings/CAppSetting.h"
#include "widgets/dialog/ProgressDialog.h"
#include "widgets/toast/ToastWidget.h"
#include "windows/login/LoginActions.h"
#include "windows/login/LoginWindow.h"
#include "windows/main/MainWindow.h"
#include "windows/select/AccountSelectWindow.h"
#include "windows/support/WindowTest.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <memory>

namespace {

// Tests LoginActions wired to a bare 420x333 page that has its own ToastWidget and a live
// MainWindow. The login route is answered by the fake service and connections are recorded by
// fake_engine. desktop() and loginWith() build a login answer with uid 1001 and a list of
// desktops. The tests follow each road: one desktop connects at once under the same overlay, and
// several go to the selection page in mode 4. Failures toast and stay in mode 1, a second
// submission is refused while one runs, and the connection-id road records the id and the mode.
constexpr const char* kLoginPath = "/service/qevrdp/client_login";

QJsonObject desktop(const QString& id, const QString& remark)
{
    // The code and key are derived from the id, so K1001 gets c-K1001 and s-K1001.
    return {{"connect_id", id}, {"connect_remark", remark}, {"connect_code", "c-" + id}, {"secret_key", "s-" + id}};
}

FakeReply loginWith(const QJsonArray& desktops)
{
    // Status 200 with an empty message is a successful answer; the NoRemoteDesktop case passes an
    // empty desktops array here.
    return fake_endpoints::answer(200, QString(), QJsonObject{{"uid", 1001}, {"connect_list", desktops}});
}

class LoginActionsTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        useRadius(11);
        window = std::make_unique<MainWindow>();
        window->show();
        page = std::make_unique<QWidget>();
        page->resize(420, 333);
        toastWidget = new ToastWidget(page.get());
        LoginActions::Page wiring;
        wiring.widget = page.get();
        wiring.toast = toastWidget;
        wiring.mainWindow = window.get();
        // The remember box always reads unchecked, and each password clear is counted so the
        // failure cases can check it.
        wiring.rememberChecked = [] { return false; };
        wiring.clearPassword = [this] { ++passwordClears; };
        // As the main window's own login page hands a login over.
        wiring.goSelectAccWindow = [this](const LoginResult& login) {
            window->getLoginWindow()->goSelectAccWindow(login);
        };
        // Every callback is set before LoginActions is built from the wiring.
        actions = std::make_unique<LoginActions>(wiring);
    }
    void TearDown() override
    {
        // The actions are released first, because their callbacks capture this and point at the
        // page and window released after them.
        actions.reset();
        page.reset();
        window.reset();
        WindowTest::TearDown();
    }
    bool toastSays(const QString& text) const
    {
        // Waits up to 10 seconds for the text to appear among all the toasts shown so far.
        return waitUntil([this, text] { return toastWidget->messageHistory().contains(text); }, 10000);
    }
    bool overlayGone() const
    {
        return waitUntil([this] { return actions->progressDialog() == nullptr; }, 10000);
    }

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QWidget> page;
    ToastWidget* toastWidget = nullptr;
    std::unique_ptr<LoginActions> actions;
    int passwordClears = 0;
};

TEST_F(LoginActionsTest, OneRemoteDesktopIsEnteredUnderTheSameOverlayAndItsConnectionClosesTheMainWindow)
{
    windowFakeService().setRoute(kLoginPath, loginWith({desktop("K1001", "财务")}));
    // Cert login mode starts true so the test can see the account road turn it off. The spaces
    // around the account are accepted.
    g_cappSetting->setCerLoginMode(true);
    ASSERT_TRUE(actions->signInWithAccount(QStringLiteral(" 86-13800000000 "), QStringLiteral("secret1")));
    ProgressDialog* overlay = actions->progressDialog();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->label(), QStringLiteral("登录中.."));
    ASSERT_TRUE(waitUntil([] { return !fake_engine::privateConnects().empty(); }, 10000));
    // The same dialog object stays up from sign-in to entry; only its label changes.
    EXPECT_EQ(actions->progressDialog(), overlay);
    EXPECT_EQ(overlay->label(), QStringLiteral("进入中.."));
    const FakePrivateConnect call = fake_engine::privateConnects().front();
    EXPECT_EQ(call.serverId, "K1001");
    EXPECT_FALSE(g_cappSetting->isCerLoginMode());
    fake_engine::raise(engineEvent(call.handle, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    EXPECT_TRUE(waitUntil([this] { return !window->isVisible(); }, 10000));
    EXPECT_TRUE(overlayGone());
}

TEST_F(LoginActionsTest, SeveralRemoteDesktopsGoToTheSelectionPageWithoutTheOverlay)
{
    windowFakeService().setRoute(kLoginPath,
                                 loginWith({desktop("K1001", "财务"), desktop("K1002", "人事"), desktop("K1003", "")}));
    ASSERT_TRUE(actions->signInWithAccount(QStringLiteral("86-13800000000"), QStringLiteral("secret1")));
    // Several desktops switch the main window to mode 4 and hand the list to the selection page,
    // with no connect call and no overlay left.
    ASSERT_TRUE(waitUntil([this] { return window->getCurrentMode() == 4; }, 10000));
    AccountSelectWindow* select = window->getAccountSelectWindow();
    EXPECT_EQ(select->userId(), "1001");
    ASSERT_EQ(select->entries().size(), 3u);
    EXPECT_EQ(select->entries()[2].connectId, "K1003");
    EXPECT_TRUE(overlayGone());
    EXPECT_TRUE(fake_engine::privateConnects().empty());
}

// A failing answer, the toast it should produce, and how many times the password must be cleared.
struct LoginFailure {
    const char* name;
    FakeReply reply;
    const char* toast;
    int passwordClears;
};

void PrintTo(const LoginFailure& c, std::ostream* out)
{
    *out << c.name;
}

class LoginFailureTest : public LoginActionsTest, public ::testing::WithParamInterface<LoginFailure> {};

TEST_P(LoginFailureTest, AFailedLoginToastsAndLeavesThePage)
{
    const LoginFailure& c = GetParam();
    windowFakeService().setRoute(kLoginPath, c.reply);
    ASSERT_TRUE(actions->signInWithAccount(QStringLiteral("86-13800000000"), QStringLiteral("secret1")));
    EXPECT_TRUE(toastSays(QString::fromUtf8(c.toast)));
    EXPECT_TRUE(overlayGone());
    // Only the expired-password answer clears the password, and only once.
    EXPECT_EQ(passwordClears, c.passwordClears);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->getCurrentMode(), 1);
}

// A plain-text 500 gives the network text, and 401 and 406 toast the server's own message. A 402
// with an empty message falls back to kLoginFallbackText, and a successful login with no desktops
// toasts kNoDesktopText.
INSTANTIATE_TEST_SUITE_P(
    Answers, LoginFailureTest,
    ::testing::Values(LoginFailure{"ServerError", FakeReply::text(500, "oops"), "网络异常，请重试", 0},
                      LoginFailure{"WrongPassword", fake_endpoints::answer(401, "账号或密码错误"), "账号或密码错误", 0},
                      LoginFailure{"ExpiredPassword", fake_endpoints::answer(406, "密码已过期"), "密码已过期", 1},
                      // A refusal without a message still says something.
                      LoginFailure{"RefusalWithoutMessage", fake_endpoints::answer(402, ""),
                                   LoginActions::kLoginFallbackText, 0},
                      LoginFailure{"NoRemoteDesktop", loginWith({}), LoginActions::kNoDesktopText, 0}),
    [](const ::testing::TestParamInfo<LoginFailure>& info) { return info.param.name; });

TEST_F(LoginActionsTest, ASecondSubmissionWhileOneRunsIsRefused)
{
    // A silent route never answers, so the first attempt stays pending with its overlay up.
    windowFakeService().setRoute(kLoginPath, FakeReply::silent());
    ASSERT_TRUE(actions->signInWithAccount(QStringLiteral("86-13800000000"), QStringLiteral("secret1")));
    ProgressDialog* overlay = actions->progressDialog();
    EXPECT_FALSE(actions->signInWithAccount(QStringLiteral("86-13800000000"), QStringLiteral("secret1")));
    EXPECT_FALSE(actions->connectWithConnectionId(QStringLiteral("K7"), QStringLiteral("pass")));
    EXPECT_EQ(actions->progressDialog(), overlay);
    // The page has only one ProgressDialog child, so the refused submissions made no overlay of
    // their own.
    EXPECT_EQ(page->findChildren<ProgressDialog*>().size(), 1);
}

TEST_F(LoginActionsTest, AConnectionByIdRemembersTheSubmittedIdAndTheMode)
{
    // The mode starts false so the connection-id road can be seen setting it true.
    g_cappSetting->setCerLoginMode(false);
    ASSERT_TRUE(actions->connectWithConnectionId(QStringLiteral(" K2002 "), QStringLiteral("pass-2")));
    EXPECT_EQ(actions->progressDialog()->label(), QStringLiteral("进入中.."));
    ASSERT_TRUE(waitUntil([] { return !fake_engine::privateConnects().empty(); }, 10000));
    const FakePrivateConnect call = fake_engine::privateConnects().front();
    EXPECT_EQ(call.serverId, "K2002");
    // The connection-id road uses desk mode 1, while the selection page uses 0.
    EXPECT_EQ(call.deskMode, 1);
    fake_engine::raise(engineEvent(call.handle, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    EXPECT_TRUE(waitUntil([this] { return !window->isVisible(); }, 10000));
    EXPECT_TRUE(g_cappSetting->isCerLoginMode());
    const auto ids = g_cappSetting->getLoginHistoryManager()->getCerLoginAcc();
    ASSERT_FALSE(ids.empty());
    // The submitted id, with its spaces trimmed, is the first entry in the remembered
    // connection-id history.
    EXPECT_EQ(ids.front().front(), "K2002");
}

TEST_F(LoginActionsTest, AConnectionByIdRefusedAtOnceToastsAndKeepsThePage)
{
    // The lower-case id is refused before any engine call. The call still returns true, and the
    // refusal arrives as a toast.
    ASSERT_TRUE(actions->connectWithConnectionId(QStringLiteral("k2002"), QStringLiteral("pass-2")));
    EXPECT_TRUE(toastSays(QString::fromUtf8("服务端版本过低或连接ID不匹配，请更新服务端后重试")));
    EXPECT_TRUE(overlayGone());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(fake_engine::privateConnects().empty());
}

TEST_F(LoginActionsTest, ClosingWhileAConnectionIsPendingEndsIt)
{
    ASSERT_TRUE(actions->connectWithConnectionId(QStringLiteral("K2003"), QStringLiteral("pass-3")));
    ASSERT_TRUE(waitUntil([] { return !fake_engine::privateConnects().empty(); }, 10000));
    const int handle = fake_engine::privateConnects().front().handle;
    // cancelUnconnectedAttempt closes the pending handle right away, since closedHandles is read
    // straight afterwards without waiting.
    actions->cancelUnconnectedAttempt();
    const auto closed = fake_engine::closedHandles();
    EXPECT_NE(std::find(closed.begin(), closed.end(), handle), closed.end());
}

} // namespace
