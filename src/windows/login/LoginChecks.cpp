// The input checks in front of the login page's two sign-in roads.
#include "widgets/input/QMLineEdit.h"
#include "widgets/toast/ToastWidget.h"
#include "windows/login/LoginWindow.h"

void LoginWindow::onClick(const ImageView*, const QMouseEvent*)
{
    // Both inputs are trimmed before the checks, so a box holding only spaces counts as empty. The
    // account is checked first, so when both boxes are empty only the account prompt appears.
    const QString account = accountEdit->text().trimmed();
    if (account.isEmpty()) {
        toast->showMesssage("请输入塔维云账号");
        return;
    }
    const QString password = pwdEdit->text().trimmed();
    if (password.isEmpty()) {
        toast->showMesssage("请输入密码");
        return;
    }
    signInWithAccount(account, password);
}

void LoginWindow::onCerLoginClick(const ImageView*, const QMouseEvent*)
{
    // The connection road checks in the same order: the ID first, then the passphrase, each
    // trimmed. It stops at the first empty one with a toast and submits nothing.
    const QString connectionId = connIdEdit->text().trimmed();
    if (connectionId.isEmpty()) {
        toast->showMesssage("请输入连接ID");
        return;
    }
    const QString passphrase = connPassEdit->text().trimmed();
    if (passphrase.isEmpty()) {
        toast->showMesssage("请输入连接口令");
        return;
    }
    connectWithConnectionId(connectionId, passphrase);
}

void LoginWindow::closeEvent(QCloseEvent*)
{
    cancelUnconnectedAttempt();
}
