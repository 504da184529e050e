// The private-cloud login page: address enabling, Return, the history and
// its pop-up, a refused start, which connection events it takes (from an
// engine thread) and the connected road to the session window.
#include "app/session/RemoteDesktopManager.h"
#include "app/support/FakeEngine.h"
#include "foundation/data/CLoginHistories.h"
#include "foundation/qt_test_app.h"
#include "foundation/settings/CAppSetting.h"
#include "widgets/button/ImageView.h"
#include "widgets/dialog/ProgressDialog.h"
#include "widgets/input/QMLineEdit.h"
#include "widgets/popup/AdjustLengthPushButton.h"
#include "widgets/popup/ExpandListPop.h"
#include "widgets/toast/ToastWidget.h"
#include "windows/main/MainWindow.h"
#include "windows/private/LoginPriWindow.h"
#include "windows/support/WindowTest.h"

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

QEV_TEST_QT_APPLICATION(QApplication);

namespace {

// A HOME of these tests' own for the whole program, with settings read from
// it at every test: a WindowTest run between two of them points HOME at its
// own and deletes its settings when it ends (and the shared window-test
// environment made some before any test).
void ensureSettings()
{
    // Removed, with all the tests left in it, when the program ends.
    static std::unique_ptr<QTemporaryDir> home;
    if (home == nullptr) {
        home = std::make_unique<QTemporaryDir>();
    }
    setenv("HOME", home->path().toLocal8Bit().constData(), 1);
    delete g_cappSetting;
    g_cappSetting = new CAppSetting();
}

// Each case leaves the program's registry and the engine's listener, which
// outlive it, as it found them.
class LoginPriWindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        fake_engine::joinEngineThreads();
        endSessionsOfTheTest();
    }
};

RdpRemoteConnectInfo event(int rdpCode, int status)
{
    return RdpRemoteConnectInfo(rdpCode, 0, status, 0, 0, "失败");
}

TEST_F(LoginPriWindowTest, EmptyAddressDisablesTheButton)
{
    ensureSettings();
    LoginPriWindow page(nullptr, LoginPriWindow::getLoginPriWindowSize(), 0);
    page.getAddressEdit()->clear();
    EXPECT_FALSE(page.isLoginClickable());
    EXPECT_EQ(page.loginBackground(), QColor(91, 201, 251, 165));
    page.getAddressEdit()->setText("a");
    EXPECT_TRUE(page.isLoginClickable());
    EXPECT_EQ(page.loginBackground(), QColor(91, 201, 251, 235));
}

TEST_F(LoginPriWindowTest, HistoryFillsTheBoxWithTheFirstAddress)
{
    ensureSettings();
    CLoginHistories* h = g_cappSetting->getLoginHistoryManager();
    h->addPricloudLoginAccIfNoExist("second");
    h->addPricloudLoginAccIfNoExist("first");
    LoginPriWindow page(nullptr, LoginPriWindow::getLoginPriWindowSize(), 0);
    EXPECT_EQ(page.getAddressEdit()->text(), "first");
}

TEST_F(LoginPriWindowTest, RefusedStartToastsAndIgnoresEventsOfHandleMinusOne)
{
    ensureSettings();
    RemoteDesktopManager registry;
    LoginPriWindow page(nullptr, LoginPriWindow::getLoginPriWindowSize(), 0);
    page.setRegistry(&registry);
    page.getAddressEdit()->setText("srv-1");
    fake_engine::scriptHandles({-1});
    page.onClick(nullptr, nullptr);
    EXPECT_EQ(page.getToast()->messageHistory(), QStringList{"该账号正在被使用"});
    EXPECT_EQ(page.getProgress(), nullptr);
    RdpRemoteConnectInfo late = event(-1, 4);
    page.statusChanged(late);
    spinFor(100);
    EXPECT_EQ(page.getToast()->messageHistory().size(), 1);
}

TEST_F(LoginPriWindowTest, OnlyTheFirstFinalEventOfTheHandleCompletes)
{
    ensureSettings();
    RemoteDesktopManager registry;
    LoginPriWindow page(nullptr, LoginPriWindow::getLoginPriWindowSize(), 0);
    page.setRegistry(&registry);
    page.setConnectionStart([](const std::string&) { return 7; });
    page.getAddressEdit()->setText("srv-2");
    page.onClick(nullptr, nullptr);
    ASSERT_NE(page.getProgress(), nullptr);
    std::thread engine([&] {
        for (RdpRemoteConnectInfo info : {event(8, 4), event(7, 2), event(7, 4), event(7, 5)}) {
            page.statusChanged(info);
        }
    });
    engine.join();
    ASSERT_TRUE(waitUntil([&] { return page.getProgress() == nullptr; }));
    spinFor(100);
    EXPECT_EQ(page.getToast()->messageHistory(), QStringList{"失败"});
    EXPECT_FALSE(page.isCompleted());
}

// The page as the registry sees it: counts the events handed to it.
class CountingPriWindow : public LoginPriWindow {
public:
    CountingPriWindow() : LoginPriWindow(nullptr, LoginPriWindow::getLoginPriWindowSize(), 0) {}
    void statusChanged(RdpRemoteConnectInfo& info) override
    {
        ++events;
        LoginPriWindow::statusChanged(info);
    }
    std::atomic<int> events{0};
};

ExpandListPop* historyPop()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "priHistoryPop" && widget->isVisible()) {
            return qobject_cast<ExpandListPop*>(widget);
        }
    }
    return nullptr;
}

void click(QWidget* widget)
{
    const QPoint centre = widget->rect().center();
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, centre);
}

ExpandListPop* openHistory(LoginPriWindow& page)
{
    click(page.findChild<ImageView*>("historyIcon"));
    QCoreApplication::processEvents();
    return historyPop();
}

// The clear button of a row as the pop-up shows it now.
ImageView* clearButtonOf(ExpandListPop* pop, int row)
{
    return pop->rowLabel(row)->parentWidget()->findChild<ImageView*>();
}

TEST_F(LoginPriWindowTest, TheHistoryPopUpClearsRowsAndPicksAddresses)
{
    ensureSettings();
    CLoginHistories* h = g_cappSetting->getLoginHistoryManager();
    for (const std::string& address : h->getPrivCloudAcc()) {
        h->deletePrivCloudAcc(address);
    }
    h->addPricloudLoginAccIfNoExist("srv-b");
    h->addPricloudLoginAccIfNoExist("srv-a");
    LoginPriWindow page(nullptr, LoginPriWindow::getLoginPriWindowSize(), 0);
    page.show();
    ASSERT_EQ(page.getAddressEdit()->text(), "srv-a");

    QPointer<ExpandListPop> pop = openHistory(page);
    ASSERT_FALSE(pop.isNull());
    ASSERT_EQ(pop->rowCount(), 2);
    EXPECT_EQ(pop->rowLabel(0)->userText(), "srv-a");
    click(clearButtonOf(pop, 0));
    EXPECT_EQ(h->getPrivCloudAcc(), std::vector<std::string>{"srv-b"});
    ASSERT_EQ(pop->rowCount(), 1);
    EXPECT_EQ(pop->rowLabel(0)->userText(), "srv-b");
    // Clearing a row leaves the box alone; picking the row left fills it.
    EXPECT_EQ(page.getAddressEdit()->text(), "srv-a");
    click(pop->rowLabel(0));
    EXPECT_EQ(page.getAddressEdit()->text(), "srv-b");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pop.isNull());

    // The last row cleared closes the pop-up; then there is nothing to open.
    pop = openHistory(page);
    ASSERT_FALSE(pop.isNull());
    click(clearButtonOf(pop, 0));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pop.isNull());
    EXPECT_TRUE(h->getPrivCloudAcc().empty());
    EXPECT_EQ(openHistory(page), nullptr);
    EXPECT_EQ(page.getToast()->messageHistory(), QStringList{"没有登录记录!"});
}

TEST_F(LoginPriWindowTest, ReturnWithAnAddressPressesTheButton)
{
    ensureSettings();
    struct Case {
        const char* text;
        Qt::Key key;
        int starts;
    };
    const Case cases[] = {{"srv-1", Qt::Key_Return, 1}, {"srv-1", Qt::Key_Enter, 0}, {"", Qt::Key_Return, 0}};
    for (const Case& c : cases) {
        LoginPriWindow page(nullptr, LoginPriWindow::getLoginPriWindowSize(), 0);
        std::vector<std::string> started;
        page.setConnectionStart([&started](const std::string& address) {
            started.push_back(address);
            return -1;
        });
        page.getAddressEdit()->setText(QString::fromUtf8(c.text));
        QTest::keyClick(page.getAddressEdit(), c.key);
        ASSERT_EQ(int(started.size()), c.starts) << c.text << " " << c.key;
        if (c.starts > 0) {
            EXPECT_EQ(started.front(), c.text);
        }
        page.close();
    }
}

// While the first attempt connects, a second Return must neither start a
// connection nor make the page forget the first, which its close ends.
TEST_F(LoginPriWindowTest, ASecondReturnWhileAnAttemptConnectsIsIgnored)
{
    ensureSettings();
    RemoteDesktopManager::getInstance();
    fake_engine::reset();
    LoginPriWindow page(nullptr, LoginPriWindow::getLoginPriWindowSize(), 0);
    page.getAddressEdit()->setText("srv-4");
    QTest::keyClick(page.getAddressEdit(), Qt::Key_Return);
    ASSERT_EQ(fake_engine::privateConnects().size(), 1u);
    const int first = fake_engine::privateConnects().front().handle;
    ProgressDialog* overlay = page.getProgress();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(page.busy());

    QTest::keyClick(page.getAddressEdit(), Qt::Key_Return);
    EXPECT_EQ(fake_engine::privateConnects().size(), 1u);
    EXPECT_EQ(page.getRdpCode(), first);
    EXPECT_EQ(page.getProgress(), overlay);

    // Once the first has failed, Return starts the next attempt.
    fake_engine::raise(engineEvent(first, EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED, 0, 0, "失败"));
    ASSERT_TRUE(waitUntil([&] { return !page.busy(); }, 10000));
    QTest::keyClick(page.getAddressEdit(), Qt::Key_Return);
    ASSERT_EQ(fake_engine::privateConnects().size(), 2u);
    const int second = fake_engine::privateConnects().back().handle;
    EXPECT_EQ(page.getRdpCode(), second);

    QTest::keyClick(page.getAddressEdit(), Qt::Key_Return);
    page.close();
    const std::vector<int64_t> closed = fake_engine::closedHandles();
    EXPECT_NE(std::find(closed.begin(), closed.end(), second), closed.end());
    EXPECT_EQ(fake_engine::privateConnects().size(), 2u);
    EXPECT_FALSE(page.busy()) << "nothing is waited for after the close";
    fake_engine::joinEngineThreads();
}

TEST_F(LoginPriWindowTest, ARefusedStartStopsListening)
{
    ensureSettings();
    RemoteDesktopManager::getInstance();
    CountingPriWindow page;
    page.getAddressEdit()->setText("srv-3");
    fake_engine::scriptHandles({-1});
    page.onClick(nullptr, nullptr);
    ASSERT_EQ(page.getToast()->messageHistory(), QStringList{"该账号正在被使用"});
    // The registry's reports for handle -1 (its time-out among them) and
    // for other handles no longer reach the page.
    fake_engine::raise(engineEvent(-1, EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED, 0, 0, "连接超时，请重试"));
    fake_engine::raise(engineEvent(5, EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED, 0, 0, "失败"));
    spinFor(100);
    EXPECT_EQ(page.events.load(), 0);
    EXPECT_EQ(page.getToast()->messageHistory().size(), 1);
}

// The page's own start: the typed address goes to the engine as the
// connection-ID road sends an ID (desk mode 1, this device as the user), and
// what the engine reports inside the connect call is not lost.
TEST_F(LoginPriWindowTest, TheTypedAddressStartsAPrivateCloudConnectionThroughTheRegistry)
{
    ensureSettings();
    RemoteDesktopManager::Options options;
    options.controllerFactory = [](int, RemoteConnectInfo*) { return std::unique_ptr<SessionController>(); };
    RemoteDesktopManager registry(options);
    MainWindow window;
    window.show();
    LoginPriWindow page(nullptr, LoginPriWindow::getLoginPriWindowSize(), 0);
    page.setRegistry(&registry);
    page.setMainWindow(&window);
    fake_engine::reset();
    fake_engine::onConnect([](int handle) {
        fake_engine::raise(
            engineEvent(handle, EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED, 0, 0, "连接云服务器失败！"));
    });
    page.getAddressEdit()->setText("10.0.0.7");
    QTest::keyClick(page.getAddressEdit(), Qt::Key_Return);
    const std::vector<FakePrivateConnect> connects = fake_engine::privateConnects();
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].serverId, "10.0.0.7");
    EXPECT_EQ(connects[0].connId, "10.0.0.7");
    EXPECT_EQ(connects[0].deskMode, 1);
    EXPECT_EQ(connects[0].serialNumber, g_cappSetting->getDeviceId());
    EXPECT_EQ(page.getRdpCode(), connects[0].handle);
    ASSERT_TRUE(waitUntil([&] { return page.getProgress() == nullptr; }));
    EXPECT_EQ(page.getToast()->messageHistory(), QStringList{"连接云服务器失败！"});
    EXPECT_TRUE(window.isVisible());
    fake_engine::reset();
}

TEST_F(LoginPriWindowTest, AConnectedStartOpensTheSessionAndClosesTheMainWindow)
{
    ensureSettings();
    RemoteDesktopManager* registry = RemoteDesktopManager::getInstance();
    MainWindow window;
    window.show();
    CountingPriWindow page;
    page.setMainWindow(&window);
    page.getAddressEdit()->setText("srv-9");
    page.onClick(nullptr, nullptr);
    ASSERT_NE(page.getProgress(), nullptr);
    ASSERT_EQ(fake_engine::privateConnects().size(), 1u);
    const int handle = fake_engine::privateConnects().front().handle;
    EXPECT_EQ(page.getRdpCode(), handle);
    EXPECT_EQ(fake_engine::privateConnects().front().serverId, "srv-9");

    // The event arrives on an engine thread; the page finishes on the main
    // thread once its event loop runs.
    fake_engine::raise(engineEvent(handle, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    EXPECT_EQ(page.events.load(), 1);
    EXPECT_FALSE(page.isCompleted());
    ASSERT_TRUE(waitUntil([&] { return page.isCompleted(); }, 10000));
    EXPECT_EQ(page.getProgress(), nullptr);
    EXPECT_FALSE(window.isVisible());
    const std::vector<std::string> stored = g_cappSetting->getLoginHistoryManager()->getPrivCloudAcc();
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.front(), "srv-9");
    const auto sessions = registry->getConnectInfo();
    ASSERT_EQ(sessions.count(handle), 1u);
    EXPECT_EQ(sessions.at(handle).user, "srv-9");
    EXPECT_TRUE(page.getToast()->messageHistory().isEmpty());

    // Unregistered: later events reach the page no more, and a close of the
    // main window leaves the session open.
    fake_engine::raise(engineEvent(handle + 100, EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED));
    EXPECT_EQ(page.events.load(), 1);
    page.close();
    EXPECT_TRUE(fake_engine::closedHandles().empty());

    // The open session is "in use" for a second press with the same address.
    page.onClick(nullptr, nullptr);
    EXPECT_EQ(page.getToast()->messageHistory(), QStringList{"该账号正在被使用"});
    EXPECT_EQ(fake_engine::privateConnects().size(), 1u);
    fake_engine::joinEngineThreads();
}

} // namespace
