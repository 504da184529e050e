#include "windows/main/MainWindow.h"

#include "foundation/settings/CAppSetting.h"
#include "windows/select/AccountSelectWindow.h"

#include <QCloseEvent>

MainWindow::MainWindow(QWidget* parent, bool) : QMainWindow(parent)
{
    const int radius = g_cappSetting != nullptr ? g_cappSetting->getWindowRadius() : 0;
    accountSelectWindow = new AccountSelectWindow(nullptr, QSize(420, 333), radius);
    accountSelectWindow->setMainWindow(this);
    setCentralWidget(accountSelectWindow);
    accountSelectWindow->hide();
    setShowMode(1);
    setWindowTitle(QStringLiteral("登录"));
}

void MainWindow::setShowMode(int mode)
{
    accountSelectWindow->setVisible(mode == 4);
    if (mode == 4)
        accountSelectWindow->setFixedSize(AccountSelectWindow::windowSize());
    currentMode = mode;
}

void MainWindow::closeMainWindow()
{
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    accountSelectWindow->closeEvent(event);
    QMainWindow::closeEvent(event);
}
