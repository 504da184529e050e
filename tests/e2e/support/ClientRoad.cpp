/*
 * Gives each end-to-end case its own world: SetUp builds an artifact folder named after the case,
 * a temporary home with a private runtime folder, a virtual X screen, a fake service serving its
 * endpoints, and a free hand-over port. startClient launches the program into that world and keeps
 * each ChildProcess in clients, in start order. The other helpers read what the program shows
 * (login page, toasts, progress labels), script and inspect the fake service, and find leftover
 * processes by their home. TearDown takes a last screenshot on failure, kills the clients, then
 * drops the service and the screen.
 */
#include "e2e/support/ClientRoad.h"

#include "fake_service/FakeServiceEndpoints.h"
#include "foundation/qt_test_app.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>

QEV_TEST_QT_APPLICATION(QCoreApplication);

namespace {

// Port 0 lets the system pick an unused port; the probe stops listening as it goes out of scope,
// leaving that port unbound for the program.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Parameterized gtest names contain '/', which would otherwise make nested folders.
QString caseName()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromUtf8(info->test_suite_name()).replace('/', '_') + QStringLiteral(".") +
           QString::fromUtf8(info->name()).replace('/', '_');
}

} // namespace

void ClientRoad::SetUp()
{
    artifactFolder = QStringLiteral(QEV_E2E_ARTIFACTS) + QStringLiteral("/") + caseName();
    // Clears what an earlier run of the same case left.
    QDir(artifactFolder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artifactFolder)) << artifactFolder.toStdString();

    // QTemporaryDir fills in the XXXXXX and removes the folder when homeDir is destroyed.
    homeDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qev-e2e-home-XXXXXX"));
    ASSERT_TRUE(homeDir->isValid());
    home = homeDir->path();
    ASSERT_TRUE(QDir(home).mkpath(QStringLiteral("runtime")));
    // Owner-only access (0700), the mode a runtime folder is expected to have.
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    screen = std::make_unique<VirtualScreen>(artifactFolder);
    ASSERT_TRUE(screen->start()) << "Xvfb did not start; see " << artifactFolder.toStdString() << "/xvfb.log";

    service = std::make_unique<FakeService>();
    fake_endpoints::serveEndpoints(*service);
    ASSERT_TRUE(service->start());
    serviceBase = service->baseUrl();
    instancePort = freePort();
}

void ClientRoad::TearDown()
{
    // Taken before the clients are killed, while their windows are still on the screen.
    if (HasFailure() && screen) {
        step(QStringLiteral("at-failure"));
    }
    for (auto& program : clients) {
        program->kill();
    }
    clients.clear();
    service.reset();
    screen.reset();
}

ChildProcess& ClientRoad::startClient(const QMap<QString, QString>& extraEnvironment)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Pins the program to X11 on the virtual screen; without removing WAYLAND_DISPLAY it could
    // open on the host's own display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), screen->display());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QEV_SERVICE_BASE_URL"), serviceBase);
    environment.insert(QStringLiteral("QEV_DOMAIN_LIST_URL"), serviceBase + "/qev/qevcloud/qevcloud_domain.txt");
    environment.insert(QStringLiteral("QEV_LOG_UPLOAD_URL"), serviceBase + "/log/upload");
    // Each case's program has a hand-over port of its own: a second start
    // of another case must never find this one's running copy.
    environment.insert(QStringLiteral("QEV_INSTANCE_FIRST_PORT"), QString::number(instancePort));
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       QStringLiteral("suppressions=") + QStringLiteral(QEV_CLIENT_LSAN_SUPPRESSIONS));
    // Inserted last so a case's entries override the defaults above, e.g. QEV_CONNECT_TIMEOUT_MS.
    for (auto it = extraEnvironment.begin(); it != extraEnvironment.end(); ++it) {
        environment.insert(it.key(), it.value());
    }

    // Numbered by start order: the first program logs to client-1.log, a second start in the same
    // case to client-2.log.
    const QString log = QStringLiteral("%1/client-%2.log").arg(artifactFolder).arg(clients.size() + 1);
    clients.push_back(std::make_unique<ChildProcess>(QStringLiteral("qevremotedesk"), log));
    ChildProcess& program = *clients.back();
    // EXPECT rather than ASSERT, as gtest's fatal assertions only return from void functions and
    // this one returns a reference.
    EXPECT_TRUE(program.start(clientProgram, clientArguments, environment));
    return program;
}

LoginPage ClientRoad::waitForLoginPage()
{
    LoginPage page;
    page.screen = screen.get();
    // Found by title first, then held back until the login button's face shows its colour, so
    // clicks and typing land on a painted page.
    page.window = screen->waitForWindow(QStringLiteral("登录"), kStartMs);
    EXPECT_FALSE(page.window.isEmpty()) << "no login window";
    if (page.window.isEmpty()) {
        return page;
    }
    const QRect geometry = page.geometry();
    const QRect face = LoginPage::kLoginButtonFace.translated(geometry.topLeft());
    EXPECT_TRUE(screen->waitForColour(
        face, QColor(LoginPage::kButtonRed, LoginPage::kButtonGreen, LoginPage::kButtonBlue), kStartMs))
        << "the login button was not painted";
    return page;
}

LoginPage ClientRoad::signInAs(const QString& account, const QString& password,
                               const QMap<QString, QString>& extraEnvironment)
{
    startClient(extraEnvironment);
    LoginPage page = waitForLoginPage();
    if (!page.window.isEmpty()) {
        page.fill(LoginPage::kAccountBox, account);
        page.fill(LoginPage::kPasswordBox, password);
        page.key(QStringLiteral("Return"));
    }
    return page;
}

void ClientRoad::step(const QString& name)
{
    ++stepNumber;
    // Zero-padded to two digits so the files sort in order: step 3 named "session" gives
    // 03-session.png.
    const QString path =
        QStringLiteral("%1/%2-%3.png").arg(artifactFolder).arg(stepNumber, 2, 10, QChar('0')).arg(name);
    EXPECT_TRUE(screen->screenshot(path)) << path.toStdString();
}

namespace {

::testing::AssertionResult consoleShows(ChildProcess& program, const QByteArray& line, int times, int timeoutMs)
{
    if (program.waitForOutput(line, timeoutMs, times)) {
        return ::testing::AssertionSuccess();
    }
    // Reports how often the line was seen, telling "never shown" from "shown too few times".
    return ::testing::AssertionFailure() << "the program did not show \"" << line.toStdString() << "\" " << times
                                         << " time(s); it showed it " << program.count(line) << " time(s)";
}

} // namespace

::testing::AssertionResult ClientRoad::toastShown(const QString& text, int times, int timeoutMs)
{
    // The program logs each toast as one "toast - NOTICE <text>" line; matching the newline too
    // keeps a text from matching the start of a longer toast.
    return consoleShows(client(), "toast - NOTICE " + text.toUtf8() + "\n", times, timeoutMs);
}

::testing::AssertionResult ClientRoad::progressShown(const QString& label, int times, int timeoutMs)
{
    return consoleShows(client(), "progress - NOTICE " + label.toUtf8() + "\n", times, timeoutMs);
}

void ClientRoad::answerLogin(int result, const QString& message, const QJsonArray& connectList)
{
    QJsonObject data;
    // Only a 200 answer carries the account data; other results go out with an empty data object.
    if (result == 200) {
        data.insert(QStringLiteral("uid"), 1001);
        data.insert(QStringLiteral("access_token"), QString());
        data.insert(QStringLiteral("refresh_token"), QString());
        data.insert(QStringLiteral("connect_list"), connectList);
    }
    // Replaces the route's answer for every later login request.
    service->setRoute(kLoginPath, fake_endpoints::answer(result, message, data));
}

QJsonObject ClientRoad::desktop(const QString& connectId, const QString& remark, const QString& code,
                                const QString& secret)
{
    return QJsonObject{{QStringLiteral("connect_id"), connectId},
                       {QStringLiteral("connect_remark"), remark},
                       {QStringLiteral("connect_code"), code},
                       {QStringLiteral("secret_key"), secret}};
}

QList<FakeServiceRequest> ClientRoad::requestsTo(const QByteArray& path) const
{
    QList<FakeServiceRequest> matching;
    for (const FakeServiceRequest& request : service->requests()) {
        if (request.http.path == path) {
            matching << request;
        }
    }
    return matching;
}

bool ClientRoad::waitForRequestsTo(const QByteArray& path, int count, int timeoutMs) const
{
    return waitUntil([&] { return requestsTo(path).size() >= count; }, timeoutMs);
}

QStringList ClientRoad::processesOfOurs() const
{
    // Each environ entry ends in '\0'; with a '\0' put before the file's contents too, the marker
    // matches only a whole entry, so HOME=/tmp/a never matches inside HOME=/tmp/ab or another
    // variable's value.
    const QByteArray marker = "HOME=" + home.toUtf8() + '\0';
    QStringList found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        // Skips entries that are not pids, such as "self".
        entry.toLongLong(&isPid);
        if (!isPid) {
            continue;
        }
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        // An environ that cannot be opened (another user's process, or one gone meanwhile) is
        // passed over.
        if (environ.open(QIODevice::ReadOnly) && ('\0' + environ.readAll()).contains('\0' + marker)) {
            found << entry;
        }
    }
    return found;
}

::testing::AssertionResult ClientRoad::noProcessOfOursLeft()
{
    // A process the client started may still be on its way out when the
    // client's own exit is seen; one that never goes is what this catches.
    QStringList left;
    // The wait's own result is not needed: left holds the last scan either way.
    waitUntil(
        [&] {
            left = processesOfOurs();
            return left.isEmpty();
        },
        kAnswerMs);
    if (left.isEmpty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "processes of this case still run: " << left.join(' ').toStdString();
}
