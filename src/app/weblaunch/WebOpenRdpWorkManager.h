// One web launch: shows a progress dialog, asks the service for the
// connection data of the launch's one-time code, refuses an account set
// whose session window is open, connects through the registry as a
// public-cloud session and opens its window, or tells the user why not.
//
// Threads: statusChanged runs on engine threads and hands over through
// resultLooper only; everything else on the main thread.
//
// Lifetime: a launch started by openRemoteDeskTopByWeb owns itself and is
// deleted from the event loop (deleteLater) once it is over; one made
// directly is owned by its maker (isDone tells when it is over). A service
// reply that comes after the launch was deleted is dropped. Destruction
// unregisters it, waiting for a statusChanged under way.
#pragma once

#include "app/session/ConnectListener.h"
#include "app/session/ConnectionOutcome.h"
#include "service/presenters/AccountPresenter.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MainLooper;
class ProgressDialog;
class RemoteDesktopManager;

class WebOpenRdpWorkManager final : public QObject, public ConnectListener {
    Q_OBJECT
public:
    // Asks the service for the connection data (browser id, code, base URL);
    // the callback gets the deciphered reply and the HTTP status.
    using ConnectionDataRequest =
        std::function<void(const std::string& browserId, const std::string& code, const std::string& baseUrl,
                           const AccountPresenter::ReplyCallback& callback)>;
    using Toast = std::function<void(const std::string& text)>;

    struct Seams {
        RemoteDesktopManager* registry = nullptr; // null: the process registry
        ConnectionDataRequest request;            // empty: an AccountPresenter
        Toast toast;                              // empty: a toast window of its own
    };

    static constexpr const char* kNetworkErrorText = "网络错误请重试";
    static constexpr const char* kAccountInUseText = "该账套正在使用";
    static constexpr const char* kConnectFailedText = "连接失败，请重试";
    static constexpr const char* kProgressText = "进入中..";

    WebOpenRdpWorkManager();
    explicit WebOpenRdpWorkManager(Seams seams);
    ~WebOpenRdpWorkManager() override;
    WebOpenRdpWorkManager(const WebOpenRdpWorkManager&) = delete;
    WebOpenRdpWorkManager& operator=(const WebOpenRdpWorkManager&) = delete;

    void openRemoteDeskTopByWeb(const std::string& browserId, const std::string& baseUrl, const std::string& code);
    void statusChanged(RdpRemoteConnectInfo& info) override;

    int getRdpCode() const { return outcome.handle(); }
    bool isDone() const { return done; }
    // The launch deletes itself once it is over.
    void deleteWhenDone() { ownsItself = true; }

private:
    void onReply(std::string& reply, int status);
    void complete();
    void fail(const std::string& message);
    void finish();
    void dismissProgress();

    RemoteDesktopManager* const registry;
    const ConnectionDataRequest request;
    const Toast toast;
    std::unique_ptr<AccountPresenter> presenter;
    ProgressDialog* progress = nullptr;
    std::unique_ptr<MainLooper> resultLooper;

    ConnectionOutcome outcome;
    // Status and text of the final event, written before the completion is
    // posted.
    std::mutex eventMutex;
    int status = 0;
    std::string message;

    bool done = false;
    bool ownsItself = false;
};

// Parses a launch URL and starts a self-owned launch that asks the
// program's own service; false (and nothing shown) for a URL that is not one.
bool openRemoteDeskTopByWeb(const std::string& url);
bool openRemoteDeskTopByWeb(const std::string& url, WebOpenRdpWorkManager::Seams seams);
