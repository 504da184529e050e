// The sign-in roads of the login page, started with checked inputs. The
// service login, the connection by ID and their progress overlays are the
// login actions; until they land, a submission is logged and goes nowhere.
#include "foundation/log/CommonLog.h"
#include "windows/login/LoginWindow.h"

void LoginWindow::signInWithAccount(const QString&, const QString&)
{
    CommonLog::instance()->log(NOTICE, "LoginWindow", "account sign-in is not part of this build yet");
}

void LoginWindow::connectWithConnectionId(const QString&, const QString&)
{
    CommonLog::instance()->log(NOTICE, "LoginWindow", "connection by ID is not part of this build yet");
}

// Without a road there is no attempt to end; the login actions end theirs
// here (RemoteDesktopManager::destroyRdpCode for one not yet connected).
void LoginWindow::cancelUnconnectedAttempt() {}
