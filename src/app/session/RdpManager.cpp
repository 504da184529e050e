#include "app/session/RdpManager.h"

#include "app/session/RemoteDesktopManager.h"
#include "app/session/SDiskFiles.h"
#include "foundation/gui/WidgetUtils.h"
#include "foundation/log/CommonLog.h"
#include "foundation/looper/MainLooper.h"
#include "foundation/looper/TmpMainLoop.h"
#include "foundation/settings/CAppSetting.h"
#include "foundation/strings/CPPStringUtils.h"
#include "service/presenters/CProductPresenter.h"

#include <QCoreApplication>

namespace {

// The report is not awaited; its presenter goes once it has answered.
void reportToService(const std::string& uid, const std::string& connectId, const std::string& remark)
{
    auto* presenter = new CProductPresenter();
    presenter->updateConnectInfo(uid, connectId, remark, [presenter](const ReponseResult<bool>& result) {
        if (!result.isSuc()) {
            CommonLog::instance()->log(WARN, "updateConnectInfo", "connection report failed: %s",
                                       result.getErrMsg().c_str());
        }
        // Deleted from the event loop, after its own callback has returned.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [presenter]() { delete presenter; }, Qt::QueuedConnection);
    });
}

std::string deviceId()
{
    return g_cappSetting != nullptr ? g_cappSetting->getDeviceId() : std::string();
}

// Every result an attempt hands to its page is a delivered one (success, no
// error text, no network error, 200): the outcome is in the data alone, a
// final one that asks nothing before entering.
ReponseResult<RdpConnectResult> delivered(bool connected, const std::string& message, bool fromEngine)
{
    const bool finalOutcome = true;
    const bool confirmEntry = false;
    return ReponseResult<RdpConnectResult>(
        true, "", RdpConnectResult(connected, finalOutcome, message, fromEngine, confirmEntry), false, 200);
}

// A refusal the attempt makes itself, without an engine outcome.
ReponseResult<RdpConnectResult> refusal(const std::string& message)
{
    return delivered(false, message, false);
}

// What the engine reported: established, or not with its text.
ReponseResult<RdpConnectResult> engineOutcome(bool connected, const std::string& message)
{
    return delivered(connected, message, true);
}

} // namespace

RdpManager::RdpManager() : RdpManager(RemoteDesktopManager::getInstance(), reportToService) {}

RdpManager::RdpManager(RemoteDesktopManager* sessionRegistry, ConnectionReporter connectionReporter)
    : registry(sessionRegistry), reporter(std::move(connectionReporter))
{
    startWindowLooper = std::make_unique<MainLooper>([this]() { registry->startRemoteDesktop(outcome.handle()); });
    stateQueue = std::make_unique<TmpMainLoop<RdpConnectStateInfo>>([this]() { deliver(); });
    registry->addConnectListener(this);
}

RdpManager::~RdpManager()
{
    // Waits for a statusChanged under way on an engine thread, which may
    // still post to the loopers below.
    registry->removeConnectListener(this);
}

void RdpManager::enterPriCloud(const RMCConnectInfo& entry, const std::string& userId,
                               const RdpConnectCallback& callback)
{
    if (entry.connectId.find('K') != 0) {
        ReponseResult<RdpConnectResult> result = refusal(kVersionMismatchText);
        callback(result);
        return;
    }
    resultCallback = callback;
    uid = userId;
    connectInfo = entry;
    const std::string id = CPPStringUtils::trim(connectInfo.connectId);
    for (const auto& session : registry->getConnectInfo()) {
        if (session.second.type == RemoteConnectInfo::PrivateCloud && session.second.user == id) {
            refuse(kInUseText);
            return;
        }
    }
    connectInfo.uid = uid;
    std::string title = connectInfo.connectId;
    if (!connectInfo.connectRemark.empty()) {
        title += "(" + connectInfo.connectRemark + ")";
    }
    const TSize size = WidgetUtils::availableSize();
    // What the engine reports inside the call already reaches statusChanged
    // under the new handle.
    outcome.restart();
    const int handle = registry->loginPrivateCloud(connectInfo, deviceId().c_str(), SDiskFiles::currentFolder().c_str(),
                                                   size.width(), size.height(), true, title, &outcome);
    if (handle < 0) {
        // The registry refuses an open session of exactly this ID; any other
        // -1 is an engine that could not make a connection.
        bool open = false;
        for (const auto& session : registry->getConnectInfo()) {
            open = open || (session.second.type == RemoteConnectInfo::PrivateCloud &&
                            session.second.user == connectInfo.connectId);
        }
        refuse(open ? kInUseText : kConnectFailedText);
    }
}

RMCConnectInfo RdpManager::connectionIdEntry(const std::string& connectId, const std::string& passphrase)
{
    RMCConnectInfo entry;
    entry.uid = deviceId();
    entry.byConnectId = 1;
    entry.connectId = connectId;
    entry.secretKey = passphrase;
    return entry;
}

void RdpManager::enterPriCloudByConnectId(const std::string& connectId, const std::string& passphrase,
                                          const RdpConnectCallback& callback)
{
    const RMCConnectInfo entry = connectionIdEntry(connectId, passphrase);
    enterPriCloud(entry, entry.uid, callback);
}

void RdpManager::refuse(const std::string& message)
{
    ReponseResult<RdpConnectResult> result = refusal(message);
    const RdpConnectCallback callback = resultCallback;
    callback(result);
}

void RdpManager::statusChanged(RdpRemoteConnectInfo& info)
{
    if (!outcome.take(info)) {
        return;
    }
    registry->removeConnectListener(this);
    if (info.connStatus != CLI_STATUS_CONNECTED) {
        RdpConnectStateInfo failed(
            0, info.eventType == EVENT_HANDLE_LOGIN_MSG_COMMAND ? logonReplyMessage(info.msgCommand) : info.text);
        stateQueue->addToTasks(failed);
        return;
    }
    // The window request goes first, so it exists when the page hears.
    startWindowLooper->addTask();
    RdpConnectStateInfo connected(1, "");
    stateQueue->addToTasks(connected);
}

void RdpManager::deliver()
{
    if (!resultCallback) {
        return;
    }
    const std::vector<RdpConnectStateInfo> states = stateQueue->takeCarrys();
    if (states.empty()) {
        return;
    }
    const RdpConnectStateInfo& state = states.front();
    const bool connected = state.state == 1;
    // Copied first: the page's callback may destroy this attempt.
    const RdpConnectCallback callback = resultCallback;
    const ConnectionReporter report = reporter;
    const std::string reportUid = uid;
    const std::string connectId = connectInfo.connectId;
    const std::string remark = connectInfo.connectRemark;
    ReponseResult<RdpConnectResult> result = engineOutcome(connected, state.message);
    callback(result);
    if (connected && !reportUid.empty() && !connectId.empty() && report) {
        report(reportUid, connectId, remark);
    }
}

int RdpManager::getRdpCode()
{
    return outcome.handle();
}

void RdpManager::enterRdp(const std::string&, const std::string& password, const std::string&, const std::string&,
                          const AccountData&, const RdpConnectCallback&)
{
    encodedPassword = password;
    presenter = std::make_unique<CProductPresenter>();
}

void RdpManager::enterAcc() {}

void RdpManager::enterAcc(const std::string& connectionData)
{
    const TSize size = WidgetUtils::availableSize();
    outcome.restart();
    registry->loginPublicCloud(userName.c_str(), encodedPassword.c_str(), connectionData.c_str(), deviceId().c_str(),
                               SDiskFiles::currentFolder().c_str(), size.width(), size.height(), account, &outcome);
}

std::string RdpManager::logonReplyMessage(int msgCommand)
{
    switch (msgCommand) {
    case 10:
        return "签名错误，请重试！";
    case 11:
        return "本地时间与服务器时间不一致，请重试！";
    case 12:
        return "口令错误，请重新输入！";
    default:
        return "请求出错，请重试！（" + std::to_string(msgCommand) + ")";
    }
}
