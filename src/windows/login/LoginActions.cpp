/*
 * Runs the page's two submissions through callbacks. signInWithAccount shows the overlay, keeps
 * the trimmed account and hands the login to a new presenter, whose reply goes to onLogin. That
 * reply either fails with a toast, connects the only desktop, or passes several to the selection
 * page. connectWithConnectionId goes straight to a new RdpManager. Both roads end in onConnection,
 * which dismisses the overlay and either closes the main window or toasts.
 */
#include "windows/login/LoginActions.h"

#include "app/session/RdpManager.h"
#include "foundation/data/CLoginHistories.h"
#include "foundation/log/CommonLog.h"
#include "foundation/settings/CAppSetting.h"
#include "service/presenters/CProductPresenter.h"
#include "widgets/dialog/ProgressDialog.h"
#include "widgets/toast/ToastWidget.h"
#include "windows/common/UnconnectedAttempt.h"
#include "windows/main/MainWindow.h"

namespace {

// The reply code for an expired password: the typed password is cleared from the page and from the
// presenter.
constexpr int kPasswordExpired = 406;

} // namespace

LoginActions::LoginActions(Page loginPage) : page(std::move(loginPage)) {}

LoginActions::~LoginActions() = default;

bool LoginActions::busy() const
{
    // The guarded pointer goes null when the dialog is deleted, and dismissOverlay nulls it too,
    // so a finished run frees the guard.
    return !progress.isNull();
}

ProgressDialog* LoginActions::progressDialog() const
{
    return progress;
}

bool LoginActions::signInWithAccount(const QString& account, const QString& password)
{
    if (busy()) {
        CommonLog::instance()->log(NOTICE, "LoginActions", "a sign-in is running; this one is dropped");
        return false;
    }
    showOverlay(QStringLiteral("登录中.."));
    submittedAccount = account.trimmed().toStdString();
    // The same trimmed password is passed in both password parameters.
    const std::string typed = password.trimmed().toStdString();
    // Without a rememberChecked callback the login passes false.
    const bool trust = page.rememberChecked ? page.rememberChecked() : false;
    // The previous presenter is released only here, after busy() has shown that no run is pending.
    presenter = std::make_unique<CProductPresenter>();
    presenter->loginForRmControll(submittedAccount, typed, typed, trust,
                                  [this](ReponseResult<LoginResult>& result) { onLogin(result); });
    return true;
}

bool LoginActions::connectWithConnectionId(const QString& connectId, const QString& passphrase)
{
    if (busy()) {
        CommonLog::instance()->log(NOTICE, "LoginActions", "a connection is running; this one is dropped");
        return false;
    }
    showOverlay(QStringLiteral("进入中.."));
    submittedConnectId = connectId.trimmed().toStdString();
    // Cleared first, so cancelUnconnectedAttempt treats the new attempt as unconnected until
    // onConnection says otherwise.
    attemptConnected = false;
    // The old attempt goes before the new one is built, so two never exist at once.
    attempt.reset();
    attempt = std::make_unique<RdpManager>();
    attempt->enterPriCloudByConnectId(submittedConnectId, passphrase.trimmed().toStdString(),
                                      [this](ReponseResult<RdpConnectResult>& result) { onConnection(result, true); });
    return true;
}

void LoginActions::onLogin(ReponseResult<LoginResult>& result)
{
    if (!result.isSuc()) {
        dismissOverlay();
        if (result.getResult() == kPasswordExpired) {
            if (page.clearPassword) {
                page.clearPassword();
            }
            presenter->clearPaw(submittedAccount);
        }
        toast(result.getErrMsg(), kLoginFallbackText);
        return;
    }
    // The account road succeeded, so the connection-ID mode flag is cleared, even when no desktop
    // follows.
    g_cappSetting->setCerLoginMode(false);
    const LoginResult login = result.getData();
    if (login.connectList.empty()) {
        dismissOverlay();
        toast(std::string(), kNoDesktopText);
        return;
    }
    if (login.connectList.size() == 1) {
        // The overlay stays up and only changes its label; onConnection dismisses it.
        if (progress) {
            progress->setLabel(QStringLiteral("进入中.."));
        }
        attemptConnected = false;
        attempt.reset();
        attempt = std::make_unique<RdpManager>();
        attempt->enterPriCloud(login.connectList.front(), login.uid,
                               [this](ReponseResult<RdpConnectResult>& outcome) { onConnection(outcome, false); });
        return;
    }
    // The selection page takes over; its own overlay covers it from here.
    dismissOverlay();
    // The selection page gets the presenter's stored result, not the local copy.
    page.goSelectAccWindow(presenter->getLoginResult());
}

void LoginActions::onConnection(ReponseResult<RdpConnectResult>& result, bool byConnectId)
{
    dismissOverlay();
    const RdpConnectResult outcome = result.getData();
    // All three must hold: a successful reply, a connection, and the engine's outcome. Anything
    // else ends in a toast.
    if (result.isSuc() && outcome.connected && outcome.engineOutcome) {
        attemptConnected = true;
        page.mainWindow->closeMainWindow();
        if (byConnectId) {
            // Only the connection-ID road records the ID in the history and sets the mode.
            g_cappSetting->getLoginHistoryManager()->addCerLoginAccIfNoExist(submittedConnectId);
            g_cappSetting->setCerLoginMode(true);
        }
        return;
    }
    // A successful reply that still failed shows its own message, and a failed reply shows its
    // error; either falls back to the fixed text when empty.
    toast(result.isSuc() ? outcome.message : result.getErrMsg(), kConnectFallbackText);
}

void LoginActions::cancelUnconnectedAttempt()
{
    UnconnectedAttempt::end(attempt, attemptConnected);
}

void LoginActions::showOverlay(const QString& label)
{
    progress = new ProgressDialog(page.widget);
    progress->setObjectName(QStringLiteral("progress"));
    // Radius 0 when the settings object does not exist yet.
    progress->setRadius(g_cappSetting != nullptr ? g_cappSetting->getWindowRadius() : 0);
    progress->showDialog(label);
}

void LoginActions::dismissOverlay()
{
    if (progress) {
        progress->dismiss();
    }
    // Nulled even while the dialog still exists, so busy() turns false at once.
    progress = nullptr;
}

void LoginActions::toast(const std::string& message, const char* fallback)
{
    page.toast->showMesssage(message.empty() ? QString::fromUtf8(fallback) : QString::fromStdString(message));
}
