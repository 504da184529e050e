// What a failed sign-in tells the user: the service out of reach or
// answering nonsense, a wrong or expired password, an account without
// remote desktops, a desktop id it cannot use. The page stays usable after
// each.
#include "e2e/support/ClientRoad.h"

#include "fake_service/FakeServiceEndpoints.h"
#include "foundation/qt_test_app.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

namespace {

// Drives the real client through failed sign-ins against a fake service and checks, for each
// failure, the toast it shows and that the login page can still be used. Each test first sets how
// the service answers, either through a route or through answerLogin, and then calls signIn. It
// then checks the toasts, the windows and the requests the service recorded. Several tests press
// Return in the password box a second time to find out whether a new request goes out.
constexpr char kAccount[] = "86-13800000000";
constexpr char kPassword[] = "secret1";
constexpr char kNetworkFailure[] = "网络异常，请重试";

class LoginFailureTest : public ClientRoad {
protected:
    LoginPage signIn()
    {
        startClient();
        LoginPage page = waitForLoginPage();
        // An empty window means the login page never appeared; the page is returned untouched so
        // the caller's ASSERT_FALSE stops the test before anything is typed.
        if (page.window.isEmpty()) {
            return page;
        }
        page.fill(LoginPage::kAccountBox, kAccount);
        page.fill(LoginPage::kPasswordBox, kPassword);
        page.key(QStringLiteral("Return"));
        return page;
    }
};

TEST_F(LoginFailureTest, AServiceOutOfReachIsANetworkFailure)
{
    // A port that was free a moment ago: nothing answers there.
    QTcpServer probe;
    // Port 0 lets the system pick a free port; once the probe closes it, nothing listens there, so
    // the client's request cannot reach a service.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    serviceBase = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    const LoginPage page = signIn();
    ASSERT_FALSE(page.window.isEmpty());
    EXPECT_TRUE(progressShown(QStringLiteral("登录中..")));
    EXPECT_TRUE(toastShown(QString::fromUtf8(kNetworkFailure)));
    step(QStringLiteral("service-down"));
    // The login window is still on screen after the failure.
    EXPECT_FALSE(screen->waitForWindow(QStringLiteral("登录"), kAnswerMs).isEmpty());
}

// One program, one sign-in per broken answer: each ends in the same toast,
// and the page takes the next attempt.
TEST_F(LoginFailureTest, BrokenAnswersAreNetworkFailures)
{
    struct Row {
        const char* what;
        FakeReply reply;
    };
    const Row rows[] = {
        {"HTTP 500", FakeReply::text(500, "internal error")},
        {"connection dropped", FakeReply::closeWithoutAnswer()},
        {"empty body", FakeReply::text(200, "")},
        {"body cut short", FakeReply::truncated(200)},
        {"not the service's envelope", FakeReply::text(200, "<html>garbage</html>")},
    };
    // Set before signIn because signIn itself sends the first attempt; the loop sets the same
    // reply again for row 0.
    service->setRoute(kLoginPath, rows[0].reply);
    const LoginPage page = signIn();
    ASSERT_FALSE(page.window.isEmpty());
    int attempt = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        service->setRoute(kLoginPath, row.reply);
        // From the second row on, Return in the password box starts the next attempt, since the
        // first one came from signIn.
        if (attempt > 0) {
            page.click(LoginPage::kPasswordBox);
            page.key(QStringLiteral("Return"));
        }
        ++attempt;
        EXPECT_TRUE(waitForRequestsTo(kLoginPath, attempt));
        // Every row shows the same text, so the count asks for that toast's attempt-th showing
        // rather than any earlier one.
        EXPECT_TRUE(toastShown(QString::fromUtf8(kNetworkFailure), attempt));
    }
    step(QStringLiteral("after-broken-answers"));
    // Each broken answer cost exactly one request, so no attempt was retried behind the user's
    // back.
    EXPECT_EQ(requestsTo(kLoginPath).size(), attempt);
}

TEST_F(LoginFailureTest, AWrongPasswordIsToldAndKeptForTheNextTry)
{
    answerLogin(401, QStringLiteral("账号或密码错误"));
    const LoginPage page = signIn();
    ASSERT_FALSE(page.window.isEmpty());
    ASSERT_TRUE(toastShown(QStringLiteral("账号或密码错误")));
    step(QStringLiteral("wrong-password"));
    page.click(LoginPage::kPasswordBox);
    page.key(QStringLiteral("Return"));
    ASSERT_TRUE(toastShown(QStringLiteral("账号或密码错误"), 2));
    ASSERT_EQ(requestsTo(kLoginPath).size(), 2);
    // The second request still carries the typed password: after a 401 the password box keeps what
    // it held.
    const QJsonObject again = QJsonDocument::fromJson(requestsTo(kLoginPath).last().envelope.plainJson).object();
    EXPECT_EQ(again.value(QStringLiteral("password")).toString(), QString::fromUtf8(kPassword));
}

TEST_F(LoginFailureTest, AnExpiredPasswordIsToldAndEmptied)
{
    answerLogin(406, QStringLiteral("密码已过期"));
    const LoginPage page = signIn();
    ASSERT_FALSE(page.window.isEmpty());
    ASSERT_TRUE(toastShown(QStringLiteral("密码已过期")));
    step(QStringLiteral("expired-password"));
    page.click(LoginPage::kPasswordBox);
    page.key(QStringLiteral("Return"));
    EXPECT_TRUE(toastShown(QStringLiteral("请输入密码")));
    // After a 406 the box was emptied, so the second Return stops at the local password check and
    // sends no second request.
    EXPECT_EQ(requestsTo(kLoginPath).size(), 1);
}

TEST_F(LoginFailureTest, AnAccountWithoutRemoteDesktopsStaysOnTheLoginPage)
{
    answerLogin(200, QString());
    const LoginPage page = signIn();
    ASSERT_FALSE(page.window.isEmpty());
    EXPECT_TRUE(toastShown(QStringLiteral("您没有可进入的远程桌面")));
    step(QStringLiteral("no-desktops"));
    EXPECT_EQ(screen->visibleWindows(QStringLiteral("^登录$")), QStringList{page.window});
    // The window keeps the login page's 444 x 357 size, so the page did not switch to another
    // layout.
    EXPECT_EQ(page.geometry().size(), QSize(444, 357));
}

// A remote desktop whose id this client cannot use is refused before the
// engine starts: no connection, no report.
TEST_F(LoginFailureTest, ADesktopIdOfAnotherServiceVersionIsRefused)
{
    answerLogin(200, QString(), {desktop("k1001", "财务", "c1", "s1")});
    const LoginPage page = signIn();
    ASSERT_FALSE(page.window.isEmpty());
    EXPECT_TRUE(progressShown(QStringLiteral("进入中..")));
    EXPECT_TRUE(toastShown(QStringLiteral("服务端版本过低或连接ID不匹配，请更新服务端后重试")));
    step(QStringLiteral("refused"));
    EXPECT_EQ(screen->visibleWindows(QStringLiteral("^登录$")), QStringList{page.window});
    EXPECT_TRUE(requestsTo(kReportPath).isEmpty());
}

} // namespace
