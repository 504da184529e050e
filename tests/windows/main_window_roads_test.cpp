// Every road a user can take through the main window: the starts that open
// it, the two sign-in roads of the login page, the selection page, the about
// page and the menu. Each road is followed by the pages it makes visible, in
// order; none of them ever shows the private-cloud page or the QR-code page,
// asks the service for a QR code, or makes a settings page.
#include "app/startup/AppInstaller.h"
#include "app/support/FakeEngine.h"
#include "fake_service/FakeServiceEndpoints.h"
#include "widgets/button/ImageView.h"
#include "widgets/dialog/AlertDialog.h"
#include "widgets/popup/AdjustLengthPushButton.h"
#include "widgets/popup/ExpandListPop.h"
#include "widgets/popup/PopupMenuWindow.h"
#include "widgets/toast/ToastWidget.h"
#include "windows/about/AboutWindow.h"
#include "windows/login/LoginWindow.h"
#include "windows/main/MainWindow.h"
#include "windows/select/AccountSelectWindow.h"
#include "windows/settings/SettingPage.h"
#include "windows/support/WindowTest.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest/QTest>

#include <memory>

namespace {

constexpr const char* kLoginPath = "/service/qevrdp/client_login";
constexpr const char* kQrCodePath = "/service/qevdepclient/get_qrcode_content";
constexpr int kWaitMs = build_slowdown::scaledMs(10000);

// Records, from the application's event stream, every page that is made
// visible (the show a setShowMode request causes, whether or not the window
// is on screen) and whether a settings page was ever made.
class PageRequests : public QObject {
public:
    PageRequests() { qApp->installEventFilter(this); }
    ~PageRequests() override { qApp->removeEventFilter(this); }

    // The pages, in the order they were shown, separated by spaces.
    std::string sequence() const { return shown.join(' ').toStdString(); }

    QStringList shown;
    bool settingsPageMade = false;

protected:
    const QStringList kPages{"LoginWindow",         "LoginPriWindow", "QrLoginWindow",
                             "AccountSelectWindow", "AboutWindow",    "SettingPage"};

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (qobject_cast<SettingPage*>(watched) != nullptr) {
            settingsPageMade = true;
        }
        if (event->type() == QEvent::ShowToParent && watched->isWidgetType()) {
            const QString name = QString::fromLatin1(watched->metaObject()->className());
            if (kPages.contains(name)) {
                shown << name;
            }
        }
        return false;
    }
};

QJsonObject desktop(const QString& id, const QString& remark)
{
    return {{"connect_id", id}, {"connect_remark", remark}, {"connect_code", "c-" + id}, {"secret_key", "s-" + id}};
}

class MainWindowRoadsTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        useRadius(11);
    }
    void TearDown() override
    {
        EXPECT_FALSE(requests.shown.contains("LoginPriWindow")) << requests.sequence();
        EXPECT_FALSE(requests.shown.contains("QrLoginWindow")) << requests.sequence();
        EXPECT_FALSE(requests.settingsPageMade);
        int qrRequests = 0;
        for (const FakeServiceRequest& request : windowFakeService().requests()) {
            qrRequests += request.http.path == kQrCodePath ? 1 : 0;
        }
        EXPECT_EQ(qrRequests, 0);
        window.reset();
        WindowTest::TearDown();
    }

    MainWindow* openWindow()
    {
        window = std::make_unique<MainWindow>();
        window->show();
        QCoreApplication::processEvents();
        return window.get();
    }
    LoginWindow* loginPage() const { return window->getLoginWindow(); }
    QLineEdit* edit(const char* row) const
    {
        return loginPage()->findChild<QWidget*>(row)->findChild<QLineEdit*>("edit");
    }

    void signIn(const QString& account, const QString& password)
    {
        edit("accountRow")->setText(account);
        loginPage()->findChild<QLineEdit*>("pwdEdit")->setText(password);
        clickWidget(loginPage()->findChild<ImageView*>("accountLoginBtn"), Qt::LeftButton);
    }

    // Connects the newest attempt the engine was asked for.
    void connectNewest(size_t attempts)
    {
        ASSERT_TRUE(waitUntil([attempts] { return fake_engine::privateConnects().size() == attempts; }, kWaitMs));
        const int handle = fake_engine::privateConnects().back().handle;
        fake_engine::raise(engineEvent(handle, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
        ASSERT_TRUE(waitUntil([this] { return !window->isVisible(); }, kWaitMs));
    }

    // A click where the user would click: delivered to the widget on top at
    // that point of the window, as the window system hit-tests it.
    void userClickAt(const QPoint& inWindow)
    {
        QWidget* target = window->childAt(inWindow);
        if (target == nullptr) {
            target = window.get();
        }
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(window.get(), inWindow));
    }

    PageRequests requests;
    std::unique_ptr<MainWindow> window;
};

QList<MainWindow*> openedMainWindows()
{
    QList<MainWindow*> opened;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<MainWindow*>(widget)) {
            opened << main;
        }
    }
    return opened;
}

// The title bar's close button, as the pointer presses it (it reacts only
// once the pointer is over it).
void pressClose(MainWindow* main)
{
    QWidget* close = main->findChild<QWidget*>("closeButton");
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(close, &enter);
    clickWidget(close, Qt::LeftButton);
}

TEST_F(MainWindowRoadsTest, EveryStartOpensAWindowOnItsLoginPage)
{
    int argc = 1;
    char name[] = "client";
    char* argv[] = {name, nullptr};
    AppInstaller installer(argc, argv);
    AppInstaller::setMainWindowFactory([](QWidget* parent, bool first) { return new MainWindow(parent, first); });
    installer.startMainWindow(true);                          // the program's start
    installer.startMainWindow(false);                         // a second start hands over
    AppInstaller::startMainWindowAndAcitived(nullptr, false); // the session menu's "显示主窗口"
    const QList<MainWindow*> opened = openedMainWindows();
    ASSERT_EQ(opened.size(), 3);
    for (QPointer<MainWindow> main : opened) {
        EXPECT_TRUE(main->isVisible());
        EXPECT_EQ(main->getCurrentMode(), ShowModeLogin);
        EXPECT_TRUE(main->getLoginWindow()->isVisible());
        // Closing hands the close to the private-cloud page, which has no
        // attempt to end.
        pressClose(main);
        EXPECT_FALSE(main->isVisible());
        // Nothing shows a closed window again: it goes from the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(main.isNull());
    }
    EXPECT_TRUE(openedMainWindows().empty());
    EXPECT_TRUE(fake_engine::closedHandles().empty());
    EXPECT_EQ(requests.sequence(), "LoginWindow LoginWindow LoginWindow");
    AppInstaller::setMainWindowFactory({});
}

// A session opened from each of several starts: the window that closed when
// its session connected is deleted, so no start leaves a window behind.
TEST_F(MainWindowRoadsTest, AWindowWhoseSessionConnectedIsDeletedOnceClosed)
{
    int argc = 1;
    char name[] = "client";
    char* argv[] = {name, nullptr};
    AppInstaller installer(argc, argv);
    AppInstaller::setMainWindowFactory([](QWidget* parent, bool first) { return new MainWindow(parent, first); });
    constexpr size_t kStarts = 3;
    for (size_t start = 1; start <= kStarts; ++start) {
        // Another remote desktop each time: one whose session is open is refused.
        const QString id = QString("K100%1").arg(start);
        windowFakeService().setRoute(
            kLoginPath, fake_endpoints::answer(
                            200, QString(), QJsonObject{{"uid", 1001}, {"connect_list", QJsonArray{desktop(id, id)}}}));
        installer.startMainWindow(start == 1);
        const QList<MainWindow*> open = openedMainWindows();
        ASSERT_EQ(open.size(), 1) << "start " << start << ": an earlier window is still there";
        QPointer<MainWindow> main = open.front();
        LoginWindow* page = main->getLoginWindow();
        page->findChild<QWidget*>("accountRow")->findChild<QLineEdit*>("edit")->setText("86-13800000000");
        page->findChild<QLineEdit*>("pwdEdit")->setText("secret1");
        clickWidget(page->findChild<ImageView*>("accountLoginBtn"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([start] { return fake_engine::privateConnects().size() == start; }, kWaitMs));
        fake_engine::raise(engineEvent(fake_engine::privateConnects().back().handle, EVENT_HANDLE_SEND_MSG_COMMAND,
                                       CLI_STATUS_CONNECTED));
        ASSERT_TRUE(waitUntil(
            [&main] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return main.isNull();
            },
            kWaitMs))
            << "start " << start << ": the closed window was kept";
    }
    EXPECT_TRUE(fake_engine::closedHandles().empty()) << "a connected session ended with its window";
    AppInstaller::setMainWindowFactory({});
}

TEST_F(MainWindowRoadsTest, AnAccountWithOneRemoteDesktopGoesStraightToTheSession)
{
    windowFakeService().setRoute(kLoginPath, fake_endpoints::answer(401, "账号或密码错误"));
    openWindow();
    signIn("86-13800000000", "wrong");
    ASSERT_TRUE(
        waitUntil([this] { return loginPage()->getToast()->messageHistory().contains("账号或密码错误"); }, kWaitMs));
    EXPECT_EQ(window->getCurrentMode(), ShowModeLogin);

    windowFakeService().setRoute(
        kLoginPath,
        fake_endpoints::answer(200, QString(),
                               QJsonObject{{"uid", 1001}, {"connect_list", QJsonArray{desktop("K1001", "财务")}}}));
    signIn("86-13800000000", "secret1");
    connectNewest(1);
    EXPECT_EQ(requests.sequence(), "LoginWindow");
}

TEST_F(MainWindowRoadsTest, SeveralRemoteDesktopsGoThroughTheSelectionPage)
{
    windowFakeService().setRoute(
        kLoginPath, fake_endpoints::answer(
                        200, QString(),
                        QJsonObject{{"uid", 1001},
                                    {"connect_list", QJsonArray{desktop("K1001", "财务"), desktop("K1002", "人事")}}}));
    openWindow();
    signIn("86-13800000000", "secret1");
    ASSERT_TRUE(waitUntil([this] { return window->getCurrentMode() == ShowModeSelectAccount; }, kWaitMs));
    AccountSelectWindow* select = window->getAccountSelectWindow();

    // The selection page's corner that would ask for the QR-code page lies
    // under the top bar: clicks there reach the bar, never the page.
    const QPoint pageOrigin = select->mapTo(window.get(), QPoint(0, 0));
    for (int x = 2; x < 100; x += 12) {
        for (int y = 2; y < 30; y += 9) {
            userClickAt(pageOrigin + QPoint(x, y));
        }
    }
    EXPECT_EQ(window->getCurrentMode(), ShowModeSelectAccount);

    clickWidget(select->findChild<QWidget*>("enterpriseButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([select] { return select->dropDown() != nullptr; }, kWaitMs));
    clickWidget(select->dropDown()->rowLabel(1), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([select] { return select->dropDown() == nullptr; }, kWaitMs));
    clickWidget(select->findChild<QWidget*>("enterButton"), Qt::LeftButton);
    connectNewest(1);
    EXPECT_EQ(fake_engine::privateConnects().back().serverId, "K1002");
    EXPECT_EQ(requests.sequence(), "LoginWindow AccountSelectWindow");
}

TEST_F(MainWindowRoadsTest, TheConnectionIdRoadOpensTheSession)
{
    openWindow();
    clickWidget(loginPage()->findChild<ImageView*>("loginTypeIcon"), Qt::LeftButton);
    edit("connIdRow")->setText("K2002");
    loginPage()->findChild<QLineEdit*>("connPassEdit")->setText("pass-2");
    clickWidget(loginPage()->findChild<ImageView*>("cerLoginBtn"), Qt::LeftButton);
    connectNewest(1);
    EXPECT_EQ(fake_engine::privateConnects().back().serverId, "K2002");
    EXPECT_EQ(requests.sequence(), "LoginWindow");
}

TEST_F(MainWindowRoadsTest, TheMenuAndTheAboutPageReturnToWhereTheyStarted)
{
    windowFakeService().setRoute(
        kLoginPath, fake_endpoints::answer(
                        200, QString(),
                        QJsonObject{{"uid", 1001},
                                    {"connect_list", QJsonArray{desktop("K1001", "财务"), desktop("K1002", "人事")}}}));
    OpenedPages opened;
    openWindow();
    auto chooseFromMenu = [this](int row) {
        clickWidget(window->findChild<ImageView*>("showFunBtn"), Qt::LeftButton);
        QCoreApplication::processEvents();
        PopupMenuWindow* menu = topLevel<PopupMenuWindow>("mainMenu");
        ASSERT_NE(menu, nullptr);
        window->popSelected(menu, row);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    auto closeAbout = [this] {
        ASSERT_TRUE(window->getAboutWindow()->isVisible());
        clickWidget(window->getAboutWindow()->findChild<QWidget*>("closeLabel"), Qt::LeftButton);
    };

    for (int row : {0, 1, 2, 3, 5}) {
        chooseFromMenu(row);
    }
    EXPECT_EQ(opened.pages.size(), 2);
    chooseFromMenu(4);
    // The fake service offers no update: whichever alert the check ends in
    // is dismissed with its one button.
    AlertDialog* alert = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (AlertDialog* candidate : window->findChildren<AlertDialog*>("updateAlert")) {
                alert = candidate->isVisible() ? candidate : alert;
            }
            return alert != nullptr;
        },
        kWaitMs));
    alert->buttons().front()->click();
    EXPECT_FALSE(alert->isVisible());

    chooseFromMenu(6);
    closeAbout();
    EXPECT_EQ(window->getCurrentMode(), ShowModeLogin);

    signIn("86-13800000000", "secret1");
    ASSERT_TRUE(waitUntil([this] { return window->getCurrentMode() == ShowModeSelectAccount; }, kWaitMs));
    chooseFromMenu(6);
    closeAbout();
    EXPECT_EQ(window->getCurrentMode(), ShowModeSelectAccount);
    pressClose(window.get());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(requests.sequence(),
              "LoginWindow AboutWindow LoginWindow AccountSelectWindow AboutWindow AccountSelectWindow");
}

} // namespace
