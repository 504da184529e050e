// The session window controller on the real registry and the fake engine:
// the status flow with the retry dialog, reconnecting, the forced-exit
// notice, the session menu and input, the key road to the wrapper, and the
// host's requests to open pages and S: files.

#include "app/session/PlateToClosePage.h"
#include "app/session/RdpWindowManager.h"
#include "app/session/RemoteDesktopWindow.h"
#include "app/session/SDiskFiles.h"
#include "fake_service/FakeService.h"
#include "foundation/qt_test_app.h"
#include "foundation/urls/CppUrls.h"
#include "widgets/dialog/AlertDialog.h"
#include "support/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include <archive.h>
#include <archive_entry.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Stands in for the desktop's URL handlers: QDesktopServices hands every
// URL of a scheme to a slot taking the URL; QTextBrowser::setSource is one.
class UrlRecorder : public QTextBrowser {
public:
    // Every URL the desktop was handed, in the order handed; some tests clear it between cases.
    std::vector<QUrl> urls;

protected:
    // Records the URL in place of loading it, so a test opens no page or file for real.
    void setSource(const QUrl& name) override { urls.push_back(name); }
};

// Points the service base at a test's fake service for as long as it lives.
class ServiceBaseUrl {
public:
    // Keeps both the earlier value and whether the variable was set at all, so the destructor can
    // tell an empty value from an absent one.
    explicit ServiceBaseUrl(const QString& url)
        : before(qgetenv("QEV_SERVICE_BASE_URL")), wasSet(qEnvironmentVariableIsSet("QEV_SERVICE_BASE_URL"))
    {
        qputenv("QEV_SERVICE_BASE_URL", url.toLocal8Bit());
    }
    // Puts the earlier value back, or removes the variable if there was none before.
    ~ServiceBaseUrl()
    {
        if (wasSet) {
            qputenv("QEV_SERVICE_BASE_URL", before);
        } else {
            qunsetenv("QEV_SERVICE_BASE_URL");
        }
    }
    // Not copyable, so the restore in the destructor runs exactly once.
    ServiceBaseUrl(const ServiceBaseUrl&) = delete;
    ServiceBaseUrl& operator=(const ServiceBaseUrl&) = delete;

private:
    const QByteArray before;
    const bool wasSet;
};

// One update check per request the fake service saw on the version path; it ignores requests on
// any other path.
int updateChecks(const FakeService& service)
{
    int count = 0;
    for (const FakeServiceRequest& request : service.requests()) {
        if (request.http.path == "/web/version/index") {
            ++count;
        }
    }
    return count;
}

class RdpWindowManagerTest : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        ASSERT_TRUE(home.isValid());
        sDisk = home.path() + "/SDisk";
        ASSERT_TRUE(QDir().mkpath(sDisk));
        RemoteDesktopManager::Options options;
        options.connectTimeoutMs = 20000;
        // The registry makes each session's controller through this factory. The factory keeps a
        // pointer to the one it made in controller, which tests and TearDown use while the
        // registry owns the controller.
        options.controllerFactory = [this](int rdpCode, RemoteConnectInfo* record) {
            RdpWindowManager::Options controllerOptions;
            // Short waits keep the tests quick. The reconnect wait of 100 is what lets the dormant
            // wait in TheDormantTimers test end within waitUntil.
            controllerOptions.capsLockUpDelayMs = 20;
            controllerOptions.reconnectWaitMs = 100;
            controllerOptions.openMainWindow = [this] { ++mainWindowsOpened; };
            // With an hour between bells, a burst of any size sounds the local bell once within a
            // test.
            controllerOptions.bell.gap = std::chrono::hours(1);
            controllerOptions.bell.sound = [this] { ++bellsSounded; };
            auto made = std::make_unique<RdpWindowManager>(rdpCode, record, controllerOptions);
            controller = made.get();
            return made;
        };
        makeRegistry(std::move(options));
        for (const char* scheme : {"http", "https", "file"}) {
            // Sends the three schemes to the recorder's setSource, so opening a page or a file
            // only adds its URL to urls.urls.
            QDesktopServices::setUrlHandler(scheme, &urls, "setSource");
        }
    }
    void TearDown() override
    {
        // Removed before the recorder, a member of the fixture, is destroyed with it.
        for (const char* scheme : {"http", "https", "file"}) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
        // A test that let its window go sets controller to null, so TearDown only touches a live
        // controller.
        if (controller != nullptr && controller->getWindow()->isVisible()) {
            controller->getWindow()->close();
        }
        RegistryTest::TearDown();
    }

    // A private session with its window open and a first frame painted.
    int openSession()
    {
        RMCConnectInfo entry = listEntry("K9");
        // The S: folder is passed with a trailing slash. The last argument is the title the window
        // shows.
        const int handle = registry->loginPrivateCloud(entry, "device", (sDisk + "/").toUtf8().constData(), 1280, 720,
                                                       true, "K9 office");
        // The engine reports the connection up before the desktop starts. startRemoteDesktop then
        // calls the factory, so controller is set from here on.
        fake_engine::raise(engineEvent(handle, EVENT_HANDLE_CLIENT_VIEW_POST_CONNECT, CLI_STATUS_CONNECTED));
        fake_engine::setFrame(handle, 320, 240);
        registry->startRemoteDesktop(handle);
        EXPECT_NE(controller, nullptr);
        // 640 by 480 keeps the window above its minimum of 640 by 360.
        window()->showNormal();
        window()->resize(640, 480);
        // The platform's geometry changes arrive now, not in the middle of a
        // test (a resize closes the session menu).
        spinFor(50);
        window()->grab();
        return handle;
    }
    RemoteDesktopWindow* window() const { return controller->getWindow(); }

    // The first button with this text that would show with the window. A hidden one is passed
    // over, so dialogShows turns false once the dialog closes.
    QPushButton* dialogButton(const QString& text) const
    {
        for (QPushButton* button : window()->findChildren<QPushButton*>()) {
            if (button->text() == text && button->isVisibleTo(window())) {
                return button;
            }
        }
        return nullptr;
    }
    bool dialogShows(const QString& button) const { return dialogButton(button) != nullptr; }
    bool messageShown(const QString& text) const
    {
        for (QLabel* label : window()->findChildren<QLabel*>()) {
            if (label->text() == text && label->isVisibleTo(window())) {
                return true;
            }
        }
        return false;
    }

    // The wrapper calls the fake engine recorded under this function's name, in the order they
    // were made.
    std::vector<FakeInput> inputsNamed(const std::string& function) const
    {
        std::vector<FakeInput> found;
        for (const FakeInput& input : fake_engine::inputs()) {
            if (input.function == function) {
                found.push_back(input);
            }
        }
        return found;
    }

    void openText(int handle, const std::string& text)
    {
        // The host's request to open a text arrives as an event that carries the text.
        fake_engine::raise(engineEvent(handle, EVENT_HANDLE_ON_OPEN_WEB_URL, CLI_STATUS_CONNECTED, 0, 0, text));
    }

    QTemporaryDir home;
    QString sDisk;
    RdpWindowManager* controller = nullptr;
    UrlRecorder urls;
    int mainWindowsOpened = 0;
    std::atomic<int> bellsSounded{0};
};

TEST_F(RdpWindowManagerTest, ABrokenConnectionShowsOneRetryDialogThatTheNextFrameDismisses)
{
    const int handle = openSession();
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("K9 office"));
    EXPECT_EQ(window()->minimumSize(), QSize(640, 360));
    fake_engine::raise(engineEvent(handle, EVENT_HANDLE_CON_ERROR, CLI_STATUS_DISCONNECTED, 0, 0, "网络断开"));
    ASSERT_TRUE(waitUntil([&] { return dialogShows(QStringLiteral("重连")); }));
    EXPECT_TRUE(dialogShows(QStringLiteral("取消")));
    EXPECT_EQ(window()->status(), RemoteDesktopWindow::Disconnected);
    // This lambda differs from the member of the same name: it finds a label whether or not it is
    // visible, so the check on "second" also fails if a hidden dialog holds that text.
    const auto messageShown = [&](const QString& text) {
        for (QLabel* label : window()->findChildren<QLabel*>()) {
            if (label->text() == text) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(messageShown(QStringLiteral("网络断开")));

    // A second error while the dialog is up.
    fake_engine::raise(engineEvent(handle, EVENT_HANDLE_CON_ERROR, CLI_STATUS_DISCONNECTED, 0, 0, "second"));
    spinFor(50);
    EXPECT_FALSE(messageShown(QStringLiteral("second"))) << "no second dialog";

    // A redraw with status connected is the next frame.
    fake_engine::raise(engineEvent(handle, EVENT_HANDLE_REDRAW_ACTION, CLI_STATUS_CONNECTED));
    ASSERT_TRUE(waitUntil([&] { return !dialogShows(QStringLiteral("重连")); }));
    EXPECT_EQ(window()->status(), RemoteDesktopWindow::Connected);
}

TEST_F(RdpWindowManagerTest, ReconnectClosesTheOldHandleAndKeysTheSameControllerUnderTheNewOne)
{
    const int handle = openSession();
    RdpWindowManager* const first = controller;
    // Taken before reconnecting, so the check below can show the window's picture lies elsewhere
    // afterwards.
    const unsigned char* oldBuffer = fake_engine::frameBuffer(handle);
    fake_engine::raise(engineEvent(handle, EVENT_HANDLE_CON_ERROR, CLI_STATUS_DISCONNECTED, 0, 0, "断开"));
    ASSERT_TRUE(waitUntil([&] { return dialogShows(QStringLiteral("重连")); }));
    dialogButton(QStringLiteral("重连"))->click();

    const std::vector<int64_t> closed = fake_engine::closedHandles();
    EXPECT_NE(std::find(closed.begin(), closed.end(), handle), closed.end()) << "the old handle is closed";
    // One connect from openSession and one from the reconnect.
    ASSERT_EQ(fake_engine::privateConnects().size(), 2u) << "no duplicate refusal for the reconnect";
    const int fresh = fake_engine::privateConnects().back().handle;
    EXPECT_NE(fresh, handle);
    EXPECT_EQ(controller, first) << "the same controller";
    EXPECT_EQ(controller->getRdpCode(), fresh);
    EXPECT_TRUE(controller->isReconnecting());
    ASSERT_TRUE(waitUntil([&] { return window()->isConnectingAnimationRunning(); }));
    EXPECT_FALSE(window()->frameImage().isNull()) << "the last picture stays under the overlay";
    EXPECT_NE(window()->frameImage().constBits(), oldBuffer) << "as a copy of the old connection's frame";
    // The new handle gets its own record, with an empty title.
    const std::map<long long, RemoteConnectInfo> sessions = registry->getConnectInfo();
    ASSERT_EQ(sessions.count(fresh), 1u);
    EXPECT_EQ(sessions.at(fresh).title, "");

    // The new handle's events reach the same controller.
    fake_engine::setFrame(fresh, 320, 240);
    fake_engine::raise(engineEvent(fresh, EVENT_HANDLE_REDRAW_ACTION, CLI_STATUS_CONNECTED));
    ASSERT_TRUE(waitUntil([&] { return !window()->isConnectingAnimationRunning(); }));
    EXPECT_FALSE(controller->isReconnecting());
    EXPECT_EQ(window()->status(), RemoteDesktopWindow::Connected);
    // Once connected, the window shows the new handle's own engine buffer rather than a copy.
    ASSERT_TRUE(waitUntil([&] { return window()->frameImage().constBits() == fake_engine::frameBuffer(fresh); }));
    // A break on the new handle again shows the dialog.
    fake_engine::raise(engineEvent(fresh, EVENT_HANDLE_CON_ERROR, CLI_STATUS_DISCONNECTED, 0, 0, "again"));
    EXPECT_TRUE(waitUntil([&] { return dialogShows(QStringLiteral("重连")); }));
}

// Each of the connection's threads reports the status it read a moment
// before its event: one that read "connected" just before the connection
// ended reaches the controller after the end's report. Such a report keeps
// neither the retry dialog from showing nor the window from counting as
// disconnected, and "重连" then reconnects.
TEST_F(RdpWindowManagerTest, AConnectedReportArrivingAfterTheEndLeavesTheRetryDialogUp)
{
    const int handle = openSession();
    fake_engine::raise(engineEvent(handle, EVENT_HANDLE_CON_ERROR, CLI_STATUS_DISCONNECTED, 0, 0, "断开"));
    ASSERT_TRUE(waitUntil([&] { return dialogShows(QStringLiteral("重连")); }));
    // Each late event carries status connected and the arguments 10 and 10. Status, error flag and
    // dialog must all stay as the end left them.
    for (const int lateEvent : {EVENT_HANDLE_ON_HEARTBEAT, EVENT_HANDLE_ON_SET_INPUT_BOX_POS,
                                EVENT_HANDLE_CLIENT_VIEW_POST_CONNECT, EVENT_HANDLE_LOGIN_MSG_COMMAND}) {
        SCOPED_TRACE(lateEvent);
        fake_engine::raise(engineEvent(handle, lateEvent, CLI_STATUS_CONNECTED, 10, 10));
        spinFor(30);
        EXPECT_EQ(window()->status(), RemoteDesktopWindow::Disconnected);
        EXPECT_TRUE(window()->isShowErrorDialog());
        EXPECT_TRUE(dialogShows(QStringLiteral("重连")));
    }
    QPushButton* reconnect = dialogButton(QStringLiteral("重连"));
    ASSERT_NE(reconnect, nullptr);
    reconnect->click();
    EXPECT_EQ(fake_engine::privateConnects().size(), 2u) << "重连 started no connection";
    EXPECT_TRUE(waitUntil([&] { return window()->isConnectingAnimationRunning(); }));
}

// The engine refuses the reconnect's connection (handle -1), so no event
// will ever end the overlay: the window says so at once.
TEST_F(RdpWindowManagerTest, ARefusedReconnectShowsTheRetryDialogAgain)
{
    const int handle = openSession();
    // Turns null when the window is destroyed, which the end of the test waits for.
    QPointer<RemoteDesktopWindow> shown = window();
    fake_engine::raise(engineEvent(handle, EVENT_HANDLE_CON_ERROR, CLI_STATUS_DISCONNECTED, 0, 0, "断开"));
    ASSERT_TRUE(waitUntil([&] { return dialogShows(QStringLiteral("重连")); }));
    // The engine's next connect returns -1.
    fake_engine::scriptHandles({-1});
    dialogButton(QStringLiteral("重连"))->click();
    ASSERT_TRUE(waitUntil([&] { return messageShown(QStringLiteral("连接失败，请重试")); }));
    EXPECT_TRUE(dialogShows(QStringLiteral("重连")));
    EXPECT_FALSE(controller->isReconnecting());
    EXPECT_EQ(window()->status(), RemoteDesktopWindow::Disconnected);
    EXPECT_FALSE(window()->isConnectingAnimationRunning());
    // The refused handle becomes the controller's code, yet the registry files nothing under it.
    EXPECT_EQ(controller->getRdpCode(), -1);
    EXPECT_TRUE(registry->getConnectInfo().empty()) << "nothing filed under -1";

    // The next try connects and keys the same controller under its handle.
    dialogButton(QStringLiteral("重连"))->click();
    const int fresh = fake_engine::privateConnects().back().handle;
    ASSERT_GE(fresh, 0);
    EXPECT_EQ(controller->getRdpCode(), fresh);
    EXPECT_EQ(registry->getConnectInfo().count(fresh), 1u);
    const std::vector<int64_t> closed = fake_engine::closedHandles();
    EXPECT_EQ(std::count(closed.begin(), closed.end(), -1), 0) << "no close for the handle that never was";

    // Refused once more, then closed: the controller and its window go.
    fake_engine::raise(engineEvent(fresh, EVENT_HANDLE_CON_ERROR, CLI_STATUS_DISCONNECTED, 0, 0, "断开"));
    ASSERT_TRUE(waitUntil([&] { return dialogShows(QStringLiteral("重连")); }));
    fake_engine::scriptHandles({-1});
    dialogButton(QStringLiteral("重连"))->click();
    ASSERT_TRUE(
        waitUntil([&] { return messageShown(QStringLiteral("连接失败，请重试")) && controller->getRdpCode() < 0; }));
    ASSERT_TRUE(waitUntil([&] { return dialogShows(QStringLiteral("取消")); }));
    dialogButton(QStringLiteral("取消"))->click();
    // Cleared before the window goes, so TearDown does not reach a destroyed controller.
    controller = nullptr;
    EXPECT_TRUE(waitUntil([&] { return shown.isNull(); }));
}

// The connect-check and reconnect-wait timers are never started by the
// program; their expiry, when it comes, shows the broken connection.
TEST_F(RdpWindowManagerTest, TheDormantTimersLeadFromAWaitToTheBrokenConnectionDialog)
{
    const int handle = openSession();
    // Starts the wait by hand, since the program never starts it.
    controller->serviceMaybeBrokened();
    EXPECT_TRUE(controller->isWaitingForReconnect());
    ASSERT_TRUE(waitUntil([&] { return window()->isConnectingAnimationRunning(); }));
    controller->serviceMaybeBrokened();
    EXPECT_EQ(window()->connectingAnimationStarts(), 1) << "a second check while waiting does nothing";
    // After the reconnect wait of 100 set in SetUp, the wait ends in the broken-connection dialog,
    // and the old handle is closed.
    ASSERT_TRUE(waitUntil([&] { return dialogShows(QStringLiteral("重连")); }));
    EXPECT_FALSE(controller->isWaitingForReconnect());
    EXPECT_EQ(window()->status(), RemoteDesktopWindow::Disconnected);
    EXPECT_TRUE(messageShown(QStringLiteral("连接中断，请重试！")));
    const std::vector<int64_t> closed = fake_engine::closedHandles();
    EXPECT_NE(std::find(closed.begin(), closed.end(), handle), closed.end());
}

TEST_F(RdpWindowManagerTest, TheMorePopOpensTheClientsPagesAndTheSDiskFolder)
{
    // The update check asks this service.
    FakeService service;
    ASSERT_TRUE(service.start());
    // Lives to the end of the test, so the update check started by pick(90) asks this service.
    const ServiceBaseUrl base(service.baseUrl());
    openSession();
    std::vector<int> others;
    // Opens a fresh more pop, enters it, and releases the left button yInRows below its padding.
    // Each pick closes the menu, so the next pick opens a new one.
    const auto pick = [&](int yInRows) {
        controller->createMorePop([&others](int index) { others.push_back(index); });
        PopupMenuWindow* menu = controller->sessionMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), "moreMenu");
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(menu, &enter);
        const QPointF at(menu->width() / 2, menu->getOutPadding() + yInRows);
        QMouseEvent release(QEvent::MouseButtonRelease, at, menu->mapToGlobal(at.toPoint()), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &release);
        ASSERT_TRUE(waitUntil([&] { return controller->sessionMenu() == nullptr; })) << "each pick closes it";
    };
    // Rows of 36 px: four entries, a 1-px separator, the S: folder.
    pick(18);
    // 18 lies in row 0 (0 to 35). The later picks are 54 in row 1, 90 in row 2, 126 in row 3, and
    // 163 in the S: row (145 to 180).
    EXPECT_EQ(mainWindowsOpened, 1);
    pick(54);
    ASSERT_TRUE(waitUntil([&] { return urls.urls.size() == 1; }));
    EXPECT_EQ(urls.urls.back().toString().toStdString(), CppUrls::getUrlLogUpdate());
    pick(126);
    ASSERT_TRUE(waitUntil([&] { return urls.urls.size() == 2; }));
    EXPECT_EQ(urls.urls.back().toString().toStdString(), CppUrls::getUrlHelpDoc());
    pick(163);
    ASSERT_TRUE(waitUntil([&] { return urls.urls.size() == 3; }));
    EXPECT_EQ(urls.urls.back(), QUrl::fromLocalFile(sDisk + "/"));
    pick(90);
    // The update check asks the fake service over HTTP, so its wait is 20000 rather than the
    // default.
    EXPECT_TRUE(waitUntil([&] { return updateChecks(service) == 1; }, 20000)) << "checks for an update";
    EXPECT_EQ(urls.urls.size(), 3u);
    EXPECT_TRUE(others.empty());
    // What the menu does not handle goes to the given function: the
    // separator's row, and a release on the line between two rows.
    pick(144);
    pick(36);
    // 144 is the separator's one-pixel row, index 4. 36 falls on the line between row 0 (0 to 35)
    // and row 1 (36 to 71), which no entry takes, so it reports -1.
    EXPECT_EQ(others, (std::vector<int>{4, -1}));
    EXPECT_EQ(mainWindowsOpened, 1);
    EXPECT_EQ(urls.urls.size(), 3u);
    EXPECT_EQ(updateChecks(service), 1);

    // Refused while the session menu shows.
    controller->showMenu(100, 10);
    PopupMenuWindow* sessionMenu = controller->sessionMenu();
    controller->createMorePop([](int) {});
    // The session menu stays the one shown, and no more pop replaces it.
    EXPECT_EQ(controller->sessionMenu(), sessionMenu);
    controller->closeAllConver();
    ASSERT_TRUE(waitUntil([&] { return controller->sessionMenu() == nullptr; }));

    // A folder that cannot be made: the alert, which its button closes.
    ASSERT_TRUE(QDir(sDisk).removeRecursively());
    // A plain file where the folder should be, so the folder cannot be made.
    QFile blocker(sDisk);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    pick(163);
    auto* alert = window()->findChild<AlertDialog*>("sDiskAlert");
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(waitUntil([&] { return alert->isVisible(); }));
    EXPECT_TRUE(messageShown(QStringLiteral("开启失败，请检查是否有访问S盘的权限!")));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text(), QStringLiteral("确定"));
    alert->buttons().front()->click();
    // Once closed by its button, the alert is gone from the window's children.
    EXPECT_TRUE(waitUntil([&] { return window()->findChild<AlertDialog*>("sDiskAlert") == nullptr; }));
}

TEST_F(RdpWindowManagerTest, TheProductPopListsTheHostsWindowsAndBringsThePickedOneForward)
{
    const int handle = openSession();
    // Builds a task-bar entry of the engine. snprintf cuts the title to the field's size and
    // always ends it with a terminator.
    const auto taskBarEntry = [](uint32_t hwnd, const char* gbkTitle) {
        tagTaskBar_ entry{};
        entry.hwnd = hwnd;
        std::snprintf(entry.title, sizeof(entry.title), "%s", gbkTitle);
        return entry;
    };
    fake_engine::setOpenedApps(handle, {taskBarEntry(0x101, "ledger")});
    controller->createProductPop(1);
    EXPECT_EQ(controller->productPop(), nullptr) << "one window needs no list";

    // "账套" in GBK.
    fake_engine::setOpenedApps(handle, {taskBarEntry(0x101, "ledger"), taskBarEntry(0x202, "\xd5\xcb\xcc\xd7")});
    controller->createProductPop(1);
    PopupMenuWindow* pop = controller->productPop();
    ASSERT_NE(pop, nullptr);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(pop, &enter);
    // 54 lies in the second row (36 to 71), which is the window 0x202.
    const QPointF at(pop->width() / 2, pop->getOutPadding() + 54);
    QMouseEvent release(QEvent::MouseButtonRelease, at, pop->mapToGlobal(at.toPoint()), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(pop, &release);
    const std::vector<FakeInput> activated = inputsNamed("activatePrivateCloudAppWindow");
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0].handle, handle);
    // The picked window's hwnd is the only argument.
    EXPECT_EQ(activated[0].arguments, std::vector<long long>{0x202});
    EXPECT_TRUE(waitUntil([&] { return controller->productPop() == nullptr; }));
}

TEST_F(RdpWindowManagerTest, TwoKickedOffEventsStartTheCountDownOnce)
{
    const int handle = openSession();
    fake_engine::raise(engineEvent(handle, EVENT_HANDLE_OTHER_MESSAGE, CLI_STATUS_KICKOFF));
    fake_engine::raise(engineEvent(handle, EVENT_HANDLE_OTHER_MESSAGE, CLI_STATUS_KICKOFF));
    auto* notice = window()->findChild<PlateToClosePage*>();
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    spinFor(30);
    // A single count-down timer, though two kick-offs arrived.
    EXPECT_EQ(notice->findChildren<QTimer*>().size(), 1);
}

// The host's bell sounds the local bell, a burst of them once, and the
// session window stays as it was.
TEST_F(RdpWindowManagerTest, TheHostsBellSoundsTheLocalBellAndTheSessionStays)
{
    const int handle = openSession();
    // A hundred sound events with arguments 200 and 880, all within the hour-long gap.
    for (int i = 0; i < 100; ++i) {
        fake_engine::raise(engineEvent(handle, EVENT_HANDLE_PLAY_SOUND, CLI_STATUS_CONNECTED, 200, 880));
    }
    spinFor(30);
    EXPECT_EQ(bellsSounded.load(), 1);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_FALSE(window()->isShowErrorDialog());
    // No handle is closed, so the sound leaves the connection up.
    EXPECT_TRUE(fake_engine::closedHandles().empty());
}

TEST_F(RdpWindowManagerTest, AnOpenMenuSwallowsTheLeftClickButNotTheRightOne)
{
    openSession();
    controller->showMenu(100, 10);
    ASSERT_NE(controller->sessionMenu(), nullptr);
    // A press and release while the menu is open. The release closes it, and neither reaches the
    // engine.
    controller->mouseLeftPresssEvent(10, 10);
    controller->mouseLeftReleaseEvent(10, 10);
    EXPECT_EQ(controller->sessionMenu(), nullptr) << "the release closed the menu";
    EXPECT_TRUE(inputsNamed("mouseLeftPress").empty());
    EXPECT_TRUE(inputsNamed("mouseLeftRelease").empty());
    controller->showMenu(100, 10);
    // With the menu open again, the right press and release both go through to the engine.
    controller->mouseRightPresssEvent(10, 10);
    controller->mouseRightReleaseEvent(10, 10);
    EXPECT_EQ(inputsNamed("mouseRightPress").size(), 1u);
    EXPECT_EQ(inputsNamed("mouseRightRelease").size(), 1u);
    // Closes the menu that the right click left open.
    controller->closeAllConver();
    EXPECT_TRUE(waitUntil([&] { return controller->sessionMenu() == nullptr; }));
}

TEST_F(RdpWindowManagerTest, TheMenuOpensAMainWindowAndTheDocumentationPages)
{
    openSession();
    // Rows 36 px high with 1-px separators: rows 0, 2 and 4 are the entries.
    const auto pick = [&](int yInRows) {
        controller->showMenu(100, 10);
        PopupMenuWindow* menu = controller->sessionMenu();
        ASSERT_NE(menu, nullptr);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(menu, &enter);
        const QPointF at(menu->width() / 2, menu->getOutPadding() + yInRows);
        QMouseEvent release(QEvent::MouseButtonRelease, at, menu->mapToGlobal(at.toPoint()), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &release);
    };
    pick(18);
    EXPECT_EQ(mainWindowsOpened, 1);
    // 55 is the middle of row 2 (37 to 72), and 92 the middle of row 4 (74 to 109). The separators
    // lie at 36 and 73.
    pick(55);
    ASSERT_TRUE(waitUntil([&] { return urls.urls.size() == 1; }));
    EXPECT_TRUE(urls.urls.back().toString().endsWith("/web/#/84?page_id=1329"))
        << urls.urls.back().toString().toStdString();
    pick(92);
    ASSERT_TRUE(waitUntil([&] { return urls.urls.size() == 2; }));
    EXPECT_TRUE(urls.urls.back().toString().endsWith("/web/#/84?page_id=1344"))
        << urls.urls.back().toString().toStdString();
    EXPECT_TRUE(waitUntil([&] { return controller->sessionMenu() == nullptr; })) << "each pick closes the menu";
}

TEST_F(RdpWindowManagerTest, TheWheelActsAtTheLastPointerPosition)
{
    const int handle = openSession();
    // Sets the position the wheel will use: 200, 100.
    controller->mouseMoveEvent(200, 100);
    // The wheel's own position, 5 and 5, is not what is sent.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window(), &wheel);
    const std::vector<FakeInput> scrolls = inputsNamed("mouseScroll");
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0].handle, handle);
    // The delta of -120 goes as unsigned, 4294967176, followed by the last pointer position from
    // mouseMoveEvent.
    EXPECT_EQ(scrolls[0].arguments, (std::vector<long long>{static_cast<unsigned>(-120), 200, 100}));
}

TEST_F(RdpWindowManagerTest, ArrowKeysReachTheWrapperAsExtendedScanCodes)
{
    const int handle = openSession();
    // Each pair is an X11 keycode and its Qt key, sent as a press and then a release.
    for (const auto& [x11, key] : std::vector<std::pair<int, int>>{
             {113, Qt::Key_Left}, {111, Qt::Key_Up}, {114, Qt::Key_Right}, {116, Qt::Key_Down}}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, x11, 0, 0);
        QCoreApplication::sendEvent(window(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, x11, 0, 0);
        QCoreApplication::sendEvent(window(), &release);
    }
    std::vector<std::vector<long long>> sent;
    for (const FakeInput& input : inputsNamed("sendKeyboardEvent")) {
        EXPECT_EQ(input.handle, handle);
        sent.push_back(input.arguments);
    }
    // One entry per event, in sending order: the code, then 1 for the press and 0 for the release.
    const std::vector<std::vector<long long>> expected{{0x14B, 1}, {0x14B, 0}, {0x148, 1}, {0x148, 0},
                                                       {0x14D, 1}, {0x14D, 0}, {0x150, 1}, {0x150, 0}};
    EXPECT_EQ(sent, expected);
}

TEST_F(RdpWindowManagerTest, ClosingTheWindowClosesTheConnectionAndEndsTheSession)
{
    const int handle = openSession();
    // The handle is closed by the time close returns; the registry drops the session later, which
    // the wait below covers.
    window()->close();
    const std::vector<int64_t> closed = fake_engine::closedHandles();
    EXPECT_NE(std::find(closed.begin(), closed.end(), handle), closed.end());
    controller = nullptr;
    EXPECT_TRUE(waitUntil([&] { return registry->getConnectInfo().empty(); }));
}

// Texts the host asks to open, and what the desktop is handed.
TEST_F(RdpWindowManagerTest, OnlyWebAddressesAndFilesInsideTheSDiskFolderAreOpened)
{
    const int handle = openSession();
    ASSERT_TRUE(QDir().mkpath(sDisk + "/docs"));
    ASSERT_TRUE(QDir().mkpath(home.path() + "/SDisk2"));
    // A file inside the folder, a file in a sibling folder whose name begins the same way, and a
    // file beside the folder.
    for (const QString& file : {sDisk + "/docs/a.XLSX", home.path() + "/SDisk2/x", home.path() + "/outside.txt"}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("x");
    }
    // A link inside the folder that points to a file outside it.
    ASSERT_TRUE(QFile::link(home.path() + "/outside.txt", sDisk + "/escape.txt"));
    QFile script(sDisk + "/run.bin");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n");
    script.close();
    // An executable file inside the folder.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

    struct Case {
        std::string text;
        QString opened; // empty: nothing opens
    };
    // Web addresses are handed on with scheme and host lower-cased, while path and query keep
    // their case. S: paths with either slash and with spaces around them map into the folder.
    // Every other case opens nothing.
    const std::vector<Case> cases{
        {"HTTPS://Example.org/Path?q=A", "https://example.org/Path?q=A"},
        {"http://example.org/a", "http://example.org/a"},
        {"s:\\docs\\a.XLSX", QUrl::fromLocalFile(sDisk + "/docs/a.XLSX").toString()},
        {"S: docs/a.XLSX ", QUrl::fromLocalFile(sDisk + "/docs/a.XLSX").toString()},
        {"ftp://example.org/file", ""},
        {"http-foo:bar", ""},
        {"s:\\..\\..\\etc\\hosts", ""},
        {"s:..\\SDisk2\\x", ""},
        {"s:\\missing.txt", ""},
        {"s:\\escape.txt", ""},
        {"s:\\run.bin", ""},
    };
    for (const Case& c : cases) {
        urls.urls.clear();
        openText(handle, c.text);
        if (c.opened.isEmpty()) {
            // A case that opens nothing has no event to wait for, so the loop spins 30 before it
            // checks.
            spinFor(30);
            // The message reads front only when the check fails, and the list then holds at least
            // one URL.
            EXPECT_TRUE(urls.urls.empty()) << c.text << " opened " << urls.urls.front().toString().toStdString();
        } else {
            ASSERT_TRUE(waitUntil([&] { return !urls.urls.empty(); })) << c.text;
            EXPECT_EQ(urls.urls.front().toString(), c.opened) << c.text;
        }
    }
}

TEST(SDiskFiles, ASiblingFolderThatSharesTheNamesBeginningIsOutside)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.path() + "/SDisk"));
    ASSERT_TRUE(QDir().mkpath(home.path() + "/SDisk2"));
    QFile sibling(home.path() + "/SDisk2/x");
    ASSERT_TRUE(sibling.open(QIODevice::WriteOnly));
    sibling.close();
    // Joined without a separator, "s:2\\x" names ".../SDisk2/x".
    EXPECT_FALSE(SDiskFiles::resolve(home.path() + "/SDisk", "s:2\\x").has_value());
    // The same file counts as inside when SDisk2 is itself the folder.
    EXPECT_TRUE(SDiskFiles::resolve(home.path() + "/SDisk2", "s:\\x").has_value());
    // "s" alone, with no colon, resolves to nothing.
    EXPECT_FALSE(SDiskFiles::resolve(home.path() + "/SDisk", "s").has_value());
}

void write7z(const QString& path, const std::vector<std::pair<std::string, std::string>>& files)
{
    archive* writer = archive_write_new();
    // An ASSERT failing here marks the test failed but returns only from write7z.
    ASSERT_EQ(archive_write_set_format_7zip(writer), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(writer, path.toUtf8().constData()), ARCHIVE_OK);
    for (const auto& [name, data] : files) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size goes into the header before it is written, so the entry expects exactly
        // data.size() bytes.
        archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
        ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK);
        archive_write_data(writer, data.data(), data.size());
        archive_entry_free(entry);
    }
    // The archive is only complete on disk after close and free.
    archive_write_close(writer);
    archive_write_free(writer);
}

TEST_F(RdpWindowManagerTest, AnArchiveIsUnpackedBesideItselfAndItsFirstLongNamedEntryOpened)
{
    const int handle = openSession();
    // "a.t" comes first in the archive, yet "Report.docx" is the entry opened, ahead of
    // "zeta.txt".
    write7z(sDisk + "/pack.7z", {{"a.t", "short"}, {"Report.docx", "doc"}, {"zeta.txt", "z"}});
    openText(handle, "s:\\pack.7z");
    // Unpacking before the open can take longer than the default wait, hence 20000.
    ASSERT_TRUE(waitUntil([&] { return !urls.urls.empty(); }, 20000));
    EXPECT_EQ(urls.urls.front().toString(), QUrl::fromLocalFile(sDisk + "/pack/Report.docx").toString());
    // Every entry is unpacked into the folder named after the archive, not only the one opened.
    EXPECT_TRUE(QFile::exists(sDisk + "/pack/a.t"));
}

} // namespace
