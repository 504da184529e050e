// The private-cloud login page: address enabling, the history, a refused
// start, and which connection events it takes (from an engine thread).
#include "app/session/RemoteDesktopManager.h"
#include "foundation/data/CLoginHistories.h"
#include "foundation/qt_test_app.h"
#include "foundation/settings/CAppSetting.h"
#include "widgets/input/QMLineEdit.h"
#include "widgets/toast/ToastWidget.h"
#include "windows/private/LoginPriWindow.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

QEV_TEST_QT_APPLICATION(QApplication);

namespace {

void ensureSettings()
{
    static QTemporaryDir* home = nullptr;
    if (home != nullptr)
        return;
    home = new QTemporaryDir();
    setenv("HOME", home->path().toLocal8Bit().constData(), 1);
    // The shared window-test environment made one already; this test's own
    // HOME gets settings of its own.
    delete g_cappSetting;
    g_cappSetting = new CAppSetting();
}

RdpRemoteConnectInfo event(int rdpCode, int status)
{
    return RdpRemoteConnectInfo(rdpCode, 0, status, 0, 0, "失败");
}

TEST(LoginPriWindowTest, EmptyAddressDisablesTheButton)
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

TEST(LoginPriWindowTest, HistoryFillsTheBoxWithTheFirstAddress)
{
    ensureSettings();
    CLoginHistories* h = g_cappSetting->getLoginHistoryManager();
    h->addPricloudLoginAccIfNoExist("second");
    h->addPricloudLoginAccIfNoExist("first");
    LoginPriWindow page(nullptr, LoginPriWindow::getLoginPriWindowSize(), 0);
    EXPECT_EQ(page.getAddressEdit()->text(), "first");
}

TEST(LoginPriWindowTest, RefusedStartToastsAndIgnoresEventsOfHandleMinusOne)
{
    ensureSettings();
    RemoteDesktopManager registry;
    LoginPriWindow page(nullptr, LoginPriWindow::getLoginPriWindowSize(), 0);
    page.setRegistry(&registry);
    page.getAddressEdit()->setText("srv-1");
    page.onClick(nullptr, nullptr);
    EXPECT_EQ(page.getToast()->messageHistory(), QStringList{"该账号正在被使用"});
    EXPECT_EQ(page.getProgress(), nullptr);
    RdpRemoteConnectInfo late = event(-1, 4);
    page.statusChanged(late);
    spinFor(100);
    EXPECT_EQ(page.getToast()->messageHistory().size(), 1);
}

TEST(LoginPriWindowTest, OnlyTheFirstFinalEventOfTheHandleCompletes)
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
        for (RdpRemoteConnectInfo info : {event(8, 4), event(7, 2), event(7, 4), event(7, 5)})
            page.statusChanged(info);
    });
    engine.join();
    ASSERT_TRUE(waitUntil([&] { return page.getProgress() == nullptr; }));
    spinFor(100);
    EXPECT_EQ(page.getToast()->messageHistory(), QStringList{"失败"});
    EXPECT_FALSE(page.isCompleted());
}

} // namespace
