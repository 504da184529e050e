// One attempt to open a private-cloud remote desktop for a page: checks the
// connection ID, refuses one whose session window is open, starts the
// connection through the registry, turns the first final engine event into
// an outcome and calls the page back with it on the main thread. On success
// the session window exists before the callback runs, and the connection is
// reported to the service.
//
// Threads: statusChanged runs on engine threads (and on the main thread for
// events the registry kept during the connect call, before loginPrivateCloud
// returns); everything else on the main thread. Only the queued outcome and
// the window request cross over.
//
// Lifetime: the page owns the attempt. Destroying it unregisters it (waiting
// for a statusChanged running on an engine thread) and drops any outcome
// still queued; its connection, if any, goes on (RemoteDesktopManager::
// destroyRdpCode ends it). The page's callback may destroy the attempt.
#pragma once

#include "app/session/ConnectListener.h"
#include "app/session/ConnectionOutcome.h"
#include "app/session/RemoteConnectInfo.h"
#include "service/pojo/AccountData.h"
#include "service/pojo/RMCConnectInfo.h"
#include "service/presenters/RdpConnectResult.h"
#include "service/presenters/RdpEntry.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CProductPresenter;
class MainLooper;
class RemoteDesktopManager;
template <typename T>
class TmpMainLoop;

// An outcome on its way to the main thread: state 1 connected, 0 failed.
struct RdpConnectStateInfo {
    int state = 0;
    std::string message;
    RdpConnectStateInfo() = default;
    RdpConnectStateInfo(int state, std::string message) : state(state), message(std::move(message)) {}
};

class RdpManager : public ConnectListener, public RdpEntry {
public:
    // Tells the service of a new connection (uid, connection ID, remark);
    // not awaited.
    using ConnectionReporter =
        std::function<void(const std::string& uid, const std::string& connectId, const std::string& remark)>;

    static constexpr const char* kVersionMismatchText = "服务端版本过低或连接ID不匹配，请更新服务端后重试";
    static constexpr const char* kInUseText = "该账号正在被使用";
    static constexpr const char* kConnectFailedText = "连接失败，请重试";

    // The program's attempt: the process registry, the service report.
    RdpManager();
    RdpManager(RemoteDesktopManager* registry, ConnectionReporter reporter);
    ~RdpManager() override;
    RdpManager(const RdpManager&) = delete;
    RdpManager& operator=(const RdpManager&) = delete;

    // The callback runs once on the main thread: at once for a refusal.
    void enterPriCloud(const RMCConnectInfo& entry, const std::string& uid, const RdpConnectCallback& callback);
    // An entry made from a connection ID and its passphrase, for this device.
    void enterPriCloudByConnectId(const std::string& connectId, const std::string& passphrase,
                                  const RdpConnectCallback& callback);
    // The entry of that road: this device's id as the user, desk mode 1.
    static RMCConnectInfo connectionIdEntry(const std::string& connectId, const std::string& passphrase);

    void statusChanged(RdpRemoteConnectInfo& info) override;
    int getRdpCode() override;

    // The account-set road: keeps only the wrapped password for a later entry
    // and makes a fresh presenter; starts nothing (no page reaches it). The
    // uid and the callback are not kept, so this road never calls the
    // callback it was given.
    void enterRdp(const std::string& user, const std::string& encodedPassword, const std::string& uid,
                  const std::string& token, const AccountData& account, const RdpConnectCallback& callback) override;
    // Dormant: empty. The account-set road ends here, so it never connects
    // and never calls back.
    void enterAcc() override;
    // A public-cloud connection from the service's connection data (JSON
    // text) for the kept user and password; no page calls it.
    void enterAcc(const std::string& connectionData);

    // The user message of a refused logon (event 20) by its status.
    static std::string logonReplyMessage(int msgCommand);

private:
    void refuse(const std::string& message);
    void deliver();

    RemoteDesktopManager* const registry;
    const ConnectionReporter reporter;

    ConnectionOutcome outcome{ConnectionOutcome::Ends::OnFinalStatusOrLogonReply};

    // Made by enterRdp only; empty on every other road.
    std::unique_ptr<CProductPresenter> presenter;
    // Read by enterAcc (one string); nothing sets it.
    std::string userName;
    std::string encodedPassword;
    std::string uid;
    RMCConnectInfo connectInfo;
    RdpConnectCallback resultCallback;
    // Handed on by enterAcc (one string); empty.
    PubCloudConnectedAccount account;
    std::unique_ptr<MainLooper> startWindowLooper;
    std::unique_ptr<TmpMainLoop<RdpConnectStateInfo>> stateQueue;
};
