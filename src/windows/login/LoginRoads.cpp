// The sign-in roads of the login page, started with checked inputs: the
// login actions run them (service login, connection by ID, their progress
// overlays and toasts). Made on the first submission, when the page knows
// its main window.
#include "windows/login/LoginActions.h"
#include "windows/login/LoginWindow.h"
#include "windows/login/QMCheckBox.h"
#include "widgets/input/QMLineEdit.h"

LoginActions& LoginWindow::loginActions()
{
    if (!actions) {
        LoginActions::Page page;
        page.widget = this;
        page.toast = toast;
        page.mainWindow = mainWindow;
        page.rememberChecked = [this] { return rememberBox->isChecked(); };
        page.clearPassword = [this] { pwdEdit->clear(); };
        actions = std::make_unique<LoginActions>(page);
    }
    return *actions;
}

void LoginWindow::signInWithAccount(const QString& account, const QString& password)
{
    loginActions().signInWithAccount(account, password);
}

void LoginWindow::connectWithConnectionId(const QString& connectionId, const QString& passphrase)
{
    loginActions().connectWithConnectionId(connectionId, passphrase);
}

// The main window is closing: an attempt that has not connected ends.
void LoginWindow::cancelUnconnectedAttempt()
{
    if (actions)
        actions->cancelUnconnectedAttempt();
}
