// The two sign-in roads of the login page, started with inputs the page has
// already checked: the account road (service login, then the one remote
// desktop or the selection page) and the connection-ID road. Each covers the
// page with a progress overlay, runs one submission at a time (a second one
// while the first runs is refused) and says why in a toast when it fails;
// a connected remote desktop closes the main window.
//
// GUI thread only. Results arrive on the GUI thread; a refusal may arrive
// before the connection call returns. The presenter and the attempt are kept
// until the next submission (never released inside their own callbacks);
// the overlay deletes itself once dismissed. The page and the main window
// outlive the actions.
#pragma once

#include "service/pojo/LoginResult.h"
#include "service/pojo/ReponseResult.h"
#include "service/presenters/RdpConnectResult.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class CProductPresenter;
class MainWindow;
class ProgressDialog;
class QWidget;
class RdpManager;
class ToastWidget;

class LoginActions {
public:
    static constexpr const char* kNoDesktopText = "您没有可进入的远程桌面";
    // For a failure whose reply carried no message.
    static constexpr const char* kLoginFallbackText = "网络异常，请重试";
    static constexpr const char* kConnectFallbackText = "连接失败，请重试";

    struct Page {
        QWidget* widget = nullptr; // the overlay's parent
        ToastWidget* toast = nullptr;
        MainWindow* mainWindow = nullptr;
        std::function<bool()> rememberChecked;
        std::function<void()> clearPassword; // a 406 reply forgets the typed password
        // A login that lists several remote desktops: the selection page takes over.
        std::function<void(const LoginResult& login)> goSelectAccWindow;
    };

    explicit LoginActions(Page page);
    ~LoginActions();
    LoginActions(const LoginActions&) = delete;
    LoginActions& operator=(const LoginActions&) = delete;

    // Both false when a submission is still running.
    bool signInWithAccount(const QString& account, const QString& password);
    bool connectWithConnectionId(const QString& connectId, const QString& passphrase);
    // The main window is closing: a connection not yet established ends.
    void cancelUnconnectedAttempt();

    bool busy() const;
    ProgressDialog* progressDialog() const;

private:
    void showOverlay(const QString& label);
    void dismissOverlay();
    void onLogin(ReponseResult<LoginResult>& result);
    void onConnection(ReponseResult<RdpConnectResult>& result, bool byConnectId);
    void toast(const std::string& message, const char* fallback);

    Page page;
    QPointer<ProgressDialog> progress;
    std::unique_ptr<CProductPresenter> presenter;
    std::unique_ptr<RdpManager> attempt;
    bool attemptConnected = false;
    // What was submitted, not what the boxes hold by the time the answer comes.
    std::string submittedAccount;
    std::string submittedConnectId;
};
