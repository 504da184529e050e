// The connection-ID half of the login page: its checks, the keys that do
// not submit, and a submission that reaches the engine.
#include "e2e/support/ClientRoad.h"

#include "foundation/qt_test_app.h"

#include <QHostAddress>
#include <QTcpServer>

namespace {

class ConnectionIdTest : public ClientRoad {
protected:
    LoginPage openConnectionIdHalf(const QMap<QString, QString>& environment = {})
    {
        startClient(environment);
        LoginPage page = waitForLoginPage();
        if (!page.window.isEmpty()) {
            page.click(LoginPage::kModeIcon);
        }
        return page;
    }
};

TEST_F(ConnectionIdTest, InputChecksStopAConnectionBeforeTheEngine)
{
    struct Row {
        const char* connectionId;
        const char* passphrase;
        const char* toast;
    };
    const Row rows[] = {
        {"", "", "请输入连接ID"},
        {"   ", "pass1", "请输入连接ID"},
        {"K2001", "", "请输入连接口令"},
        {"K2001", "   ", "请输入连接口令"},
    };
    const LoginPage page = openConnectionIdHalf();
    ASSERT_FALSE(page.window.isEmpty());
    step(QStringLiteral("connection-id-half"));
    QMap<QString, int> shown;
    int rowNumber = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("id \"") + row.connectionId + "\", passphrase \"" + row.passphrase + "\"");
        page.fill(LoginPage::kConnectionIdBox, QString::fromUtf8(row.connectionId));
        page.fill(LoginPage::kPassphraseBox, QString::fromUtf8(row.passphrase));
        page.click(LoginPage::kConnectionIdLoginButton);
        const QString toast = QString::fromUtf8(row.toast);
        EXPECT_TRUE(toastShown(toast, ++shown[toast]));
        step(QStringLiteral("check-row%1").arg(++rowNumber));
    }
    // Neither Return nor the keypad's Enter submits from the passphrase box;
    // the check after them proves the program has handled both keys.
    page.fill(LoginPage::kPassphraseBox, QStringLiteral("pass1"));
    page.key(QStringLiteral("Return"));
    page.key(QStringLiteral("KP_Enter"));
    page.fill(LoginPage::kConnectionIdBox, QString());
    page.click(LoginPage::kConnectionIdLoginButton);
    EXPECT_TRUE(toastShown(QStringLiteral("请输入连接ID"), 3));
    EXPECT_EQ(client().count("progress - NOTICE"), 0);
}

// With no platform to reach, the attempt shows its overlay, then the
// engine's failure, and the half takes the next attempt.
TEST_F(ConnectionIdTest, ASubmissionReachesTheEngineAndItsFailureIsShown)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString deadPort = QString::number(probe.serverPort());
    probe.close();
    QMap<QString, QString> nowhere{{QStringLiteral("QEV_ENGINE_CLOUD_CENTRE_PORT"), deadPort},
                                   {QStringLiteral("QEV_ENGINE_PRIVATE_PLATFORM_PORT"), deadPort}};
    for (int n = 1; n <= 5; ++n) {
        nowhere.insert(QStringLiteral("QEV_ENGINE_CLOUD_CENTRE_%1").arg(n), QStringLiteral("127.0.0.1"));
    }
    const LoginPage page = openConnectionIdHalf(nowhere);
    ASSERT_FALSE(page.window.isEmpty());
    page.fill(LoginPage::kConnectionIdBox, QStringLiteral("K2001"));
    page.fill(LoginPage::kPassphraseBox, QStringLiteral("pass1"));
    page.click(LoginPage::kConnectionIdLoginButton);
    EXPECT_TRUE(progressShown(QStringLiteral("进入中..")));
    step(QStringLiteral("submitted"));
    EXPECT_TRUE(toastShown(QStringLiteral("本地网络错误，请重试!")));
    step(QStringLiteral("engine-failure"));
    page.click(LoginPage::kConnectionIdLoginButton);
    EXPECT_TRUE(progressShown(QStringLiteral("进入中.."), 2));
    EXPECT_TRUE(toastShown(QStringLiteral("本地网络错误，请重试!"), 2));
    EXPECT_EQ(screen->visibleWindows(QStringLiteral("^登录$")), QStringList{page.window});
}

} // namespace
