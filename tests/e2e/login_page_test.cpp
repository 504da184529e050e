// The login page as a user meets it: the program's start, the empty
// history, the checks in front of a sign-in, the keys that submit and those
// that do not, one attempt at a time, and what a restart remembers.
#include "e2e/support/ClientRoad.h"

#include "fake_service/FakeServiceEndpoints.h"
#include "foundation/qt_test_app.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

constexpr char kAccount[] = "86-13800000000";
constexpr char kPassword[] = "secret1";

QJsonObject loginJson(const FakeServiceRequest& request)
{
    return QJsonDocument::fromJson(request.envelope.plainJson).object();
}

class LoginPageTest : public ClientRoad {};

TEST_F(LoginPageTest, StartShowsTheLoginPageAndAsksTheServiceOnlyItsSilentQuestions)
{
    startClient();
    const LoginPage page = waitForLoginPage();
    ASSERT_FALSE(page.window.isEmpty());
    step(QStringLiteral("login-page"));
    EXPECT_EQ(screen->windowTitle(page.window), QStringLiteral("登录"));
    // The 444 x 357 frameless window, centred on the screen.
    const QRect geometry = page.geometry();
    EXPECT_EQ(geometry.size(), QSize(444, 357));
    EXPECT_NEAR(geometry.center().x(), VirtualScreen::kWidth / 2, 2);
    EXPECT_NEAR(geometry.center().y(), VirtualScreen::kHeight / 2, 2);
    // The update check is answered "no update": no dialog, nothing else shown.
    EXPECT_TRUE(waitForRequestsTo("/web/version/index", 1));
    EXPECT_EQ(screen->visibleWindows(QStringLiteral(".")), QStringList{page.window});
    EXPECT_TRUE(requestsTo(kLoginPath).isEmpty());
}

TEST_F(LoginPageTest, TheAccountHistoryOfAFreshHomeSaysThereIsNone)
{
    startClient();
    const LoginPage page = waitForLoginPage();
    ASSERT_FALSE(page.window.isEmpty());
    page.click(LoginPage::kAccountHistoryIcon);
    EXPECT_TRUE(toastShown(QStringLiteral("没有登录记录！")));
    step(QStringLiteral("empty-history"));
}

// Every row ends in the toast of its check and nothing reaches the service.
TEST_F(LoginPageTest, InputChecksStopASignInBeforeTheService)
{
    struct Row {
        const char* account;
        const char* password;
        const char* submit; // a key in the password box, or "click" for the login button
        const char* toast;
    };
    const Row rows[] = {
        {"", "", "click", "请输入塔维云账号"},
        {"   ", kPassword, "Return", "请输入塔维云账号"},
        {kAccount, "", "click", "请输入密码"},
        {kAccount, "   ", "Return", "请输入密码"},
    };
    startClient();
    const LoginPage page = waitForLoginPage();
    ASSERT_FALSE(page.window.isEmpty());
    QMap<QString, int> shown;
    int rowNumber = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("account \"") + row.account + "\", password \"" + row.password + "\", " + row.submit);
        page.fill(LoginPage::kAccountBox, QString::fromUtf8(row.account));
        page.fill(LoginPage::kPasswordBox, QString::fromUtf8(row.password));
        if (QByteArray(row.submit) == "click") {
            page.click(LoginPage::kLoginButton);
        } else {
            page.key(QString::fromUtf8(row.submit));
        }
        const QString toast = QString::fromUtf8(row.toast);
        EXPECT_TRUE(toastShown(toast, ++shown[toast]));
        step(QStringLiteral("check-row%1").arg(++rowNumber));
    }
    EXPECT_TRUE(requestsTo(kLoginPath).isEmpty());
}

// Only the main Return key in the password box submits: the keypad's Enter
// there and Return in the account box do nothing. A later check's toast is
// the proof that the program has handled those keys.
TEST_F(LoginPageTest, OnlyReturnInThePasswordBoxSubmits)
{
    answerLogin(401, QStringLiteral("账号或密码错误"));
    startClient();
    const LoginPage page = waitForLoginPage();
    ASSERT_FALSE(page.window.isEmpty());
    page.fill(LoginPage::kAccountBox, kAccount);
    page.key(QStringLiteral("Return"));
    page.key(QStringLiteral("KP_Enter"));
    page.fill(LoginPage::kPasswordBox, kPassword);
    page.key(QStringLiteral("KP_Enter"));
    page.fill(LoginPage::kPasswordBox, QString());
    page.click(LoginPage::kLoginButton);
    ASSERT_TRUE(toastShown(QStringLiteral("请输入密码")));
    EXPECT_TRUE(requestsTo(kLoginPath).isEmpty());

    page.fill(LoginPage::kPasswordBox, kPassword);
    page.key(QStringLiteral("Return"));
    EXPECT_TRUE(progressShown(QStringLiteral("登录中..")));
    EXPECT_TRUE(toastShown(QStringLiteral("账号或密码错误")));
    step(QStringLiteral("wrong-password"));
    ASSERT_EQ(requestsTo(kLoginPath).size(), 1);
    const QJsonObject sent = loginJson(requestsTo(kLoginPath).first());
    EXPECT_EQ(sent.value(QStringLiteral("ccode")).toString(), QStringLiteral("86"));
    EXPECT_EQ(sent.value(QStringLiteral("username")).toString(), QStringLiteral("13800000000"));
    EXPECT_EQ(sent.value(QStringLiteral("password")).toString(), QString::fromUtf8(kPassword));
    EXPECT_FALSE(sent.contains(QStringLiteral("trust_login")));
}

// Return pressed again while the first attempt runs is dropped: one
// request, one answer, and the page is free again afterwards (a second
// overlay would have covered it for good).
TEST_F(LoginPageTest, ReturnPressedTwiceStartsOneAttempt)
{
    FakeReply held = fake_endpoints::answer(401, QStringLiteral("账号或密码错误"));
    service->setRoute(kLoginPath, held.hold());
    const LoginPage page = signInAs(kAccount, kPassword);
    ASSERT_FALSE(page.window.isEmpty());
    ASSERT_TRUE(waitForRequestsTo(kLoginPath, 1));
    page.key(QStringLiteral("Return"));
    EXPECT_TRUE(client().waitForOutput("a sign-in is running; this one is dropped", kAnswerMs));
    step(QStringLiteral("signing-in"));
    answerLogin(401, QStringLiteral("账号或密码错误"));
    service->releaseHeld();
    EXPECT_TRUE(toastShown(QStringLiteral("账号或密码错误")));
    EXPECT_EQ(requestsTo(kLoginPath).size(), 1);
    EXPECT_EQ(client().count("progress - NOTICE 登录中.."), 1);

    page.key(QStringLiteral("Return"));
    EXPECT_TRUE(toastShown(QStringLiteral("账号或密码错误"), 2));
    EXPECT_EQ(requestsTo(kLoginPath).size(), 2);
    step(QStringLiteral("second-attempt-answered"));
}

// A sign-in that got an answer remembers the account and the account mode:
// after closing the program and starting it again only the password is
// typed, and the service receives the remembered account.
TEST_F(LoginPageTest, ARestartRemembersTheAccountAndTheAccountMode)
{
    answerLogin(200, QString());
    LoginPage page = signInAs(kAccount, kPassword);
    ASSERT_FALSE(page.window.isEmpty());
    ASSERT_TRUE(toastShown(QStringLiteral("您没有可进入的远程桌面")));
    step(QStringLiteral("signed-in-without-desktops"));
    page.click(LoginPage::kCloseButton);
    ASSERT_TRUE(client().waitForExit(kAnswerMs));
    EXPECT_TRUE(client().exitedNormally());
    EXPECT_EQ(client().exitCode(), 0);

    startClient();
    page = waitForLoginPage();
    ASSERT_FALSE(page.window.isEmpty());
    step(QStringLiteral("restarted"));
    page.click(LoginPage::kPasswordBox);
    screen->type(QString::fromUtf8(kPassword));
    page.key(QStringLiteral("Return"));
    ASSERT_TRUE(toastShown(QStringLiteral("您没有可进入的远程桌面")));
    ASSERT_EQ(requestsTo(kLoginPath).size(), 2);
    const QJsonObject sent = loginJson(requestsTo(kLoginPath).last());
    EXPECT_EQ(sent.value(QStringLiteral("username")).toString(), QStringLiteral("13800000000"));
    EXPECT_EQ(sent.value(QStringLiteral("ccode")).toString(), QStringLiteral("86"));
}

// A forced update notice is never closed by its own buttons; it must not
// keep the program alive once the user closes the main window.
TEST_F(LoginPageTest, ClosingTheMainWindowEndsTheProgramUnderAForcedUpdateNotice)
{
    service->setRoute(
        "/web/version/index",
        FakeReply::text(200, R"({"code":"200","data":{"is_update":2,)"
                             R"("download_url":"https://dl.qevremote.example/new","upgrade_point":"1.\\n2."}})"));
    startClient();
    const LoginPage page = waitForLoginPage();
    ASSERT_FALSE(page.window.isEmpty());
    // The notice has no title: any other window shown is it.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList shown = screen->visibleWindows(QString());
            return std::any_of(shown.begin(), shown.end(), [&](const QString& w) { return w != page.window; });
        },
        kAnswerMs))
        << "no update notice beside the main window";
    step(QStringLiteral("forced-update-notice"));
    screen->closeWindow(page.window);
    ASSERT_TRUE(client().waitForExit(kAnswerMs)) << "the program went on with only the notice";
    EXPECT_TRUE(client().exitedNormally());
    EXPECT_EQ(client().exitCode(), 0);
    EXPECT_TRUE(noProcessOfOursLeft());
}

} // namespace
