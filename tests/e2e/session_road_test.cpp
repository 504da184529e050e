// The road to a remote desktop and back, against the local stack: a sign-in
// with one desktop opens its session window showing the host's screen, with
// several the selection page comes first, the connection-ID road, a second
// window for a desktop already open, the session's end, and what goes wrong
// on the way (the host gone mid-session, a platform that never answers).
#include "e2e/support/LocalStack.h"
#include "e2e/support/StackRoad.h"

#include "foundation/qt_test_app.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>

namespace {

constexpr char kAccount[] = "86-13800000000";
constexpr char kPassword[] = "secret1";
// What the host paints, and a second colour for after a reconnect.
const QColor kPainted(0x33, 0x66, 0xcc);
const QColor kRepainted(0x22, 0xaa, 0x44);

class SessionRoadTest : public StackRoad {
protected:
    // Starts the stack painting kPainted (and the options given).
    bool startStack(QStringList options = {})
    {
        stack = std::make_unique<LocalStack>(artifactFolder);
        options << QStringLiteral("--paint") << kPainted.name().mid(1);
        return stack->start(options);
    }
    // The built-in connect time-out stays: a connection under the sanitizer
    // and the suite's load takes several seconds.
    QMap<QString, QString> clientEnvironment() const { return stack->clientEnvironment(); }

    // Starts the program against the stack and signs in.
    LoginPage signIn(const QMap<QString, QString>& extraEnvironment = {})
    {
        QMap<QString, QString> environment = clientEnvironment();
        for (auto it = extraEnvironment.begin(); it != extraEnvironment.end(); ++it) {
            environment.insert(it.key(), it.value());
        }
        startClient(environment);
        LoginPage page = waitForLoginPage();
        if (page.window.isEmpty()) {
            return page;
        }
        page.fill(LoginPage::kAccountBox, kAccount);
        page.fill(LoginPage::kPasswordBox, kPassword);
        page.key(QStringLiteral("Return"));
        return page;
    }

    // Waits for the session window of this title to show the colour all
    // over, but for the strip of its menu button at the top; its X id,
    // empty on time-out.
    QString waitForSession(const QString& title, const QColor& colour)
    {
        const QString window = screen->waitForWindow(title, kStartMs);
        if (window.isEmpty()) {
            return window;
        }
        const QRect below = screen->windowGeometry(window).adjusted(0, kMenuStrip, 0, 0);
        return screen->waitForColour(below, colour, kStartMs) ? window : QString();
    }
    static constexpr int kMenuStrip = 40;
};

// The last button of the alert card over the session window. The card is
// the only pure white on the dimmed remote screen; its buttons are flat
// texts in a right-aligned row at its bottom, so the rightmost dark pixel of
// the card's lower part is the end of the last button's text (the blue
// beyond its rounded corners is not grey).
QPoint lastAlertButton(VirtualScreen& screen, const QString& window)
{
    const QRect geometry = screen.windowGeometry(window);
    const QImage shot = screen.grab(geometry);
    QRect card;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixel(x, y) == qRgb(255, 255, 255)) {
                card |= QRect(x, y, 1, 1);
            }
        }
    }
    QPoint textEnd;
    for (int y = std::max(card.top(), card.bottom() - 30); y <= card.bottom(); ++y) {
        for (int x = card.left(); x <= card.right(); ++x) {
            const QRgb value = shot.pixel(x, y);
            const bool darkGrey = std::max({qRed(value), qGreen(value), qBlue(value)}) < 110 &&
                                  std::max({qRed(value), qGreen(value), qBlue(value)}) -
                                          std::min({qRed(value), qGreen(value), qBlue(value)}) <
                                      30;
            if (darkGrey && x > textEnd.x()) {
                textEnd = QPoint(x, y);
            }
        }
    }
    return textEnd.isNull() ? QPoint() : textEnd - QPoint(10, 0);
}

QJsonObject json(const FakeServiceRequest& request)
{
    return QJsonDocument::fromJson(request.envelope.plainJson).object();
}

TEST_F(SessionRoadTest, OneRemoteDesktopOpensItsSessionShowingTheHostsScreen)
{
    ASSERT_TRUE(startStack());
    // The host agent checks the logon against the entry the service gave.
    ASSERT_TRUE(stack->command(QStringLiteral("desk K1001 1001 c1 s1")));
    answerLogin(200, QString(), {desktop("K1001", "财务", "c1", "s1")});
    const LoginPage page = signIn();
    ASSERT_FALSE(page.window.isEmpty());
    EXPECT_TRUE(progressShown(QStringLiteral("登录中..")));
    EXPECT_TRUE(progressShown(QStringLiteral("进入中..")));
    const QString session = waitForSession(QStringLiteral("K1001(财务)"), kPainted);
    ASSERT_FALSE(session.isEmpty()) << "no session window showing the painted screen";
    step(QStringLiteral("session"));
    EXPECT_TRUE(stack->output().output().contains("LOCAL_STACK_LOGON connect_id=K1001 desk_mode=0 uid_hash=ok "
                                                  "sign=ok passphrase=none time=ok status=0"))
        << "the agent did not accept the logon as signed";
    // Maximized, as far as a screen without a window manager can tell.
    EXPECT_TRUE(screen->windowStates(session).contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ")))
        << screen->windowStates(session).join(' ').toStdString();
    EXPECT_TRUE(screen->waitForNoWindow(QStringLiteral("登录"), kAnswerMs)) << "the main window is still shown";

    ASSERT_TRUE(waitForRequestsTo(kReportPath, 1));
    const QJsonObject report = json(requestsTo(kReportPath).first());
    EXPECT_EQ(report.value(QStringLiteral("connect_id")).toString(), QStringLiteral("K1001"));
    EXPECT_EQ(report.value(QStringLiteral("connect_remark")).toString(), QStringLiteral("财务"));
    EXPECT_EQ(report.value(QStringLiteral("uid")).toString(), QStringLiteral("1001"));
    EXPECT_TRUE(report.value(QStringLiteral("user_identity")).toString().startsWith(QStringLiteral("linux_")))
        << report.value(QStringLiteral("user_identity")).toString().toStdString();

    // A new picture of the host reaches the window.
    ASSERT_TRUE(stack->command(QStringLiteral("paint ") + kRepainted.name().mid(1)));
    EXPECT_FALSE(waitForSession(QStringLiteral("K1001(财务)"), kRepainted).isEmpty());
    step(QStringLiteral("repainted"));

    // Closing the session window ends the program, and all of it.
    screen->closeWindow(session);
    ASSERT_TRUE(client().waitForExit(kAnswerMs));
    EXPECT_TRUE(client().exitedNormally());
    EXPECT_EQ(client().exitCode(), 0);
    EXPECT_TRUE(noProcessOfOursLeft());
    step(QStringLiteral("closed"));
}

// A user debugging with FreeRDP's file log: the whole road, and the
// sanitizer build's leak check at exit finds nothing (exit code 0).
TEST_F(SessionRoadTest, TheFileLogOfADebuggingUserLeavesACleanExit)
{
    ASSERT_TRUE(startStack());
    ASSERT_TRUE(stack->command(QStringLiteral("desk K1001 1001 c1 s1")));
    answerLogin(200, QString(), {desktop("K1001", "财务", "c1", "s1")});
    const QString logFolder = home + QStringLiteral("/wlog");
    const LoginPage page = signIn({{QStringLiteral("WLOG_APPENDER"), QStringLiteral("FILE")},
                                   {QStringLiteral("WLOG_LEVEL"), QStringLiteral("DEBUG")},
                                   {QStringLiteral("WLOG_SAVE_PATH"), logFolder}});
    ASSERT_FALSE(page.window.isEmpty());
    const QString session = waitForSession(QStringLiteral("K1001(财务)"), kPainted);
    ASSERT_FALSE(session.isEmpty()) << "no session window showing the painted screen";
    screen->closeWindow(session);
    ASSERT_TRUE(client().waitForExit(kAnswerMs));
    EXPECT_TRUE(client().exitedNormally());
    EXPECT_EQ(client().exitCode(), 0) << client().output().toStdString();
    const QStringList logs = QDir(logFolder).entryList({QStringLiteral("qev_cloud_app_*.log")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1) << "FreeRDP wrote no file log";
    QFile log(logFolder + QStringLiteral("/") + logs.first());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("DEBUG")) << "no debug line in the file log";
}

TEST_F(SessionRoadTest, SeveralRemoteDesktopsAreChosenOnTheSelectionPage)
{
    ASSERT_TRUE(startStack());
    answerLogin(
        200, QString(),
        {desktop("K1001", "财务", "c1", "s1"), desktop("K1002", "人事", "c2", "s2"), desktop("K1003", "", "c3", "s3")});
    const LoginPage page = signIn();
    ASSERT_FALSE(page.window.isEmpty());
    // Page 4 is shorter than the login page.
    ASSERT_TRUE(waitUntil([&] { return page.geometry().size() == QSize(444, 310); }, kAnswerMs));
    step(QStringLiteral("selection-page"));
    page.click(LoginPage::kEntryButton);
    const QPoint third = LoginPage::dropDownRow(2);
    // The drop-down is a window of its own below the entry button.
    EXPECT_TRUE(waitUntil(
        [&] {
            const QRect geometry = page.geometry();
            return !allPixelsNear(screen->grab(QRect(geometry.topLeft() + third, QSize(1, 1))), Qt::white, 8);
        },
        kAnswerMs));
    step(QStringLiteral("drop-down"));
    page.click(third);
    step(QStringLiteral("third-chosen"));
    page.click(LoginPage::kEnterButton);
    EXPECT_TRUE(progressShown(QStringLiteral("进入中..")));
    // No brackets in the title for an empty remark.
    const QString session = waitForSession(QStringLiteral("K1003"), kPainted);
    ASSERT_FALSE(session.isEmpty());
    step(QStringLiteral("session"));
    EXPECT_TRUE(screen->waitForNoWindow(QStringLiteral("登录"), kAnswerMs));
    ASSERT_TRUE(waitForRequestsTo(kReportPath, 1));
    const QJsonObject report = json(requestsTo(kReportPath).first());
    EXPECT_EQ(report.value(QStringLiteral("connect_id")).toString(), QStringLiteral("K1003"));
    EXPECT_EQ(report.value(QStringLiteral("connect_remark")).toString(), QString());
}

// The connection-ID road to a session; a restart then opens the ID half
// with the ID filled in.
TEST_F(SessionRoadTest, TheConnectionIdRoadOpensASessionAndIsRemembered)
{
    ASSERT_TRUE(startStack());
    ASSERT_TRUE(stack->command(QStringLiteral("passphrase K2001 pass1")));
    startClient(clientEnvironment());
    LoginPage page = waitForLoginPage();
    ASSERT_FALSE(page.window.isEmpty());
    page.click(LoginPage::kModeIcon);
    page.fill(LoginPage::kConnectionIdBox, QStringLiteral("K2001"));
    page.fill(LoginPage::kPassphraseBox, QStringLiteral("pass1"));
    page.click(LoginPage::kConnectionIdLoginButton);
    EXPECT_TRUE(progressShown(QStringLiteral("进入中..")));
    const QString session = waitForSession(QStringLiteral("K2001"), kPainted);
    ASSERT_FALSE(session.isEmpty());
    step(QStringLiteral("session"));
    EXPECT_TRUE(stack->output().output().contains("LOCAL_STACK_LOGON connect_id=K2001 desk_mode=1 "))
        << "no logon on the connection-ID road";
    EXPECT_TRUE(stack->output().output().contains(" passphrase=yes ")) << "the passphrase did not verify";
    EXPECT_TRUE(screen->waitForNoWindow(QStringLiteral("登录"), kAnswerMs));
    ASSERT_TRUE(waitForRequestsTo(kReportPath, 1));
    EXPECT_EQ(json(requestsTo(kReportPath).first()).value(QStringLiteral("connect_id")).toString(),
              QStringLiteral("K2001"));
    screen->closeWindow(session);
    ASSERT_TRUE(client().waitForExit(kAnswerMs));
    EXPECT_EQ(client().exitCode(), 0);

    startClient(clientEnvironment());
    page = waitForLoginPage();
    ASSERT_FALSE(page.window.isEmpty());
    step(QStringLiteral("restarted"));
    // The ID half with the ID: only the passphrase is missing.
    page.click(LoginPage::kConnectionIdLoginButton);
    EXPECT_TRUE(toastShown(QStringLiteral("请输入连接口令")));
}

// A second main window (a second start hands over to the running copy) for
// the desktop already open is refused at once.
TEST_F(SessionRoadTest, ADesktopAlreadyOpenIsRefused)
{
    ASSERT_TRUE(startStack());
    answerLogin(200, QString(), {desktop("K1001", "财务", "c1", "s1")});
    ASSERT_FALSE(signIn().window.isEmpty());
    const QString session = waitForSession(QStringLiteral("K1001(财务)"), kPainted);
    ASSERT_FALSE(session.isEmpty());
    // The signed-in login window may still be closing once the session has
    // painted; until it has gone, the login window found below could be that
    // one, which swallows the password and the Return as it closes.
    ASSERT_TRUE(screen->waitForNoWindow(QStringLiteral("登录"), kAnswerMs));
    ChildProcess& first = client();

    ChildProcess& second = startClient(clientEnvironment());
    ASSERT_TRUE(second.waitForExit(kStartMs)) << "the second start did not hand over";
    EXPECT_EQ(second.exitCode(), 0);
    clients.pop_back();
    LoginPage page = waitForLoginPage();
    ASSERT_FALSE(page.window.isEmpty());
    page.click(LoginPage::kPasswordBox);
    // The program gave the session window the keyboard when it opened it;
    // the login window takes it only once the program has handled the click,
    // which under load can come after xdotool has typed: keys typed before
    // would go to the remote desktop.
    ASSERT_TRUE(screen->waitForFocus(page.window, kAnswerMs)) << "the login window never took the keyboard";
    screen->type(QString::fromUtf8(kPassword));
    page.key(QStringLiteral("Return"));
    EXPECT_TRUE(toastShown(QStringLiteral("该账号正在被使用")));
    step(QStringLiteral("duplicate-refused"));
    EXPECT_TRUE(first.running());
    EXPECT_FALSE(screen->waitForWindow(QStringLiteral("K1001(财务)"), kAnswerMs).isEmpty());
}

// A host that refuses the connection: the engine gives no final word of its
// own (the RDP connection fails after the platform and agent answered), so
// the connect time-out (15 s here: a good connection under the suite's load
// must still fit) ends the attempt; the page stays, and once the host is
// back the next attempt opens the session.
TEST_F(SessionRoadTest, ARefusingHostEndsInTheTimeOutAndTheNextAttemptWorks)
{
    ASSERT_TRUE(startStack());
    ASSERT_TRUE(stack->command(QStringLiteral("drop")));
    answerLogin(200, QString(), {desktop("K1001", "财务", "c1", "s1")});
    const LoginPage page = signIn({{QStringLiteral("QEV_CONNECT_TIMEOUT_MS"), QStringLiteral("15000")}});
    ASSERT_FALSE(page.window.isEmpty());
    EXPECT_TRUE(progressShown(QStringLiteral("进入中..")));
    ASSERT_TRUE(toastShown(QStringLiteral("连接超时，请重试"), 1, kStartMs));
    step(QStringLiteral("refused"));
    EXPECT_EQ(screen->visibleWindows(QStringLiteral("^登录$")), QStringList{page.window});
    EXPECT_TRUE(screen->visibleWindows(QStringLiteral("^K1001")).isEmpty());
    EXPECT_TRUE(requestsTo(kReportPath).isEmpty());

    ASSERT_TRUE(stack->command(QStringLiteral("host-up")));
    page.click(LoginPage::kPasswordBox);
    page.key(QStringLiteral("Return"));
    EXPECT_FALSE(waitForSession(QStringLiteral("K1001(财务)"), kPainted).isEmpty());
    step(QStringLiteral("session-after-host-up"));
    EXPECT_TRUE(waitForRequestsTo(kReportPath, 1));
}

// What the platform and the host agent refuse, in the words the user sees:
// one program, one attempt per refusal, the page taking the next attempt.
TEST_F(SessionRoadTest, RefusalsOfThePlatformAndTheHostAreTold)
{
    struct Row {
        const char* command;
        const char* toast;
    };
    const Row rows[] = {
        {"refuse-logon 10", "签名错误，请重试！"},      {"refuse-logon 11", "本地时间与服务器时间不一致，请重试！"},
        {"refuse-logon 12", "口令错误，请重新输入！"},  {"refuse-logon 99", "请求出错，请重试！（99)"},
        {"refuse-connect offline", "云服务器已离线！"}, {"refuse-connect failed", "连接云服务器失败！"},
    };
    ASSERT_TRUE(startStack());
    answerLogin(200, QString(), {desktop("K1001", "财务", "c1", "s1")});
    startClient(clientEnvironment());
    const LoginPage page = waitForLoginPage();
    ASSERT_FALSE(page.window.isEmpty());
    page.fill(LoginPage::kAccountBox, kAccount);
    page.fill(LoginPage::kPasswordBox, kPassword);
    int rowNumber = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        ASSERT_TRUE(stack->command(QString::fromUtf8(row.command)));
        page.click(LoginPage::kPasswordBox);
        page.key(QStringLiteral("Return"));
        EXPECT_TRUE(toastShown(QString::fromUtf8(row.toast), 1, kStartMs));
        step(QStringLiteral("refusal-row%1").arg(++rowNumber));
        EXPECT_EQ(screen->visibleWindows(QStringLiteral("^登录$")), QStringList{page.window});
    }
    EXPECT_TRUE(screen->visibleWindows(QStringLiteral("^K1001")).isEmpty());
    EXPECT_TRUE(requestsTo(kReportPath).isEmpty());
}

// A wrong passphrase on the connection-ID road is refused by the host agent.
TEST_F(SessionRoadTest, AWrongPassphraseIsRefused)
{
    ASSERT_TRUE(startStack());
    ASSERT_TRUE(stack->command(QStringLiteral("passphrase K2001 pass1")));
    startClient(clientEnvironment());
    const LoginPage page = waitForLoginPage();
    ASSERT_FALSE(page.window.isEmpty());
    page.click(LoginPage::kModeIcon);
    page.fill(LoginPage::kConnectionIdBox, QStringLiteral("K2001"));
    page.fill(LoginPage::kPassphraseBox, QStringLiteral("wrong9"));
    page.click(LoginPage::kConnectionIdLoginButton);
    EXPECT_TRUE(toastShown(QStringLiteral("口令错误，请重新输入！"), 1, kStartMs));
    step(QStringLiteral("wrong-passphrase"));
    EXPECT_TRUE(stack->output().output().contains(" passphrase=no ")) << "the agent did not see a wrong passphrase";
    EXPECT_EQ(screen->visibleWindows(QStringLiteral("^登录$")), QStringList{page.window});
}

// The host goes away mid-session: the window offers a reconnect, which
// works once the host is back.
TEST_F(SessionRoadTest, TheHostGoneMidSessionOffersAReconnect)
{
    ASSERT_TRUE(startStack());
    answerLogin(200, QString(), {desktop("K1001", "财务", "c1", "s1")});
    ASSERT_FALSE(signIn().window.isEmpty());
    const QString session = waitForSession(QStringLiteral("K1001(财务)"), kPainted);
    ASSERT_FALSE(session.isEmpty());

    ASSERT_TRUE(stack->command(QStringLiteral("drop")));
    ASSERT_TRUE(client().waitForOutput("alert - NOTICE 提示: ", kAnswerMs));
    step(QStringLiteral("retry-dialog"));
    EXPECT_TRUE(client().output().contains("[取消 / 重连]\n"));
    ASSERT_TRUE(stack->command(QStringLiteral("host-up")));
    ASSERT_TRUE(stack->command(QStringLiteral("paint ") + kRepainted.name().mid(1)));
    // The alert is logged as it is shown: its card is on the screen a
    // paint later.
    QPoint reconnect;
    waitUntil(
        [&] {
            reconnect = lastAlertButton(*screen, session);
            return !reconnect.isNull();
        },
        kAnswerMs);
    ASSERT_FALSE(reconnect.isNull()) << "no alert card on the session window";
    screen->click(session, reconnect.x(), reconnect.y());
    EXPECT_FALSE(waitForSession(QStringLiteral("K1001(财务)"), kRepainted).isEmpty());
    step(QStringLiteral("reconnected"));
}

// A platform that takes the connection and never answers: the connect
// time-out (3 s here) ends the attempt.
TEST_F(SessionRoadTest, APlatformThatNeverAnswersTimesOut)
{
    ASSERT_TRUE(startStack({QStringLiteral("--silent-platform")}));
    answerLogin(200, QString(), {desktop("K1001", "财务", "c1", "s1")});
    ASSERT_FALSE(signIn({{QStringLiteral("QEV_CONNECT_TIMEOUT_MS"), QStringLiteral("3000")}}).window.isEmpty());
    EXPECT_TRUE(progressShown(QStringLiteral("进入中..")));
    EXPECT_TRUE(toastShown(QStringLiteral("连接超时，请重试")));
    step(QStringLiteral("timed-out"));
    EXPECT_FALSE(screen->waitForWindow(QStringLiteral("登录"), kAnswerMs).isEmpty());
    EXPECT_TRUE(screen->visibleWindows(QStringLiteral("^K1001")).isEmpty());
}

} // namespace
