/*
 * Runs one web launch from URL to session. The free function parses the URL and creates a manager
 * that deletes itself when done. The manager shows a progress dialog, asks the service for the
 * connection data by browser id and one-time code, refuses an account that already has a session,
 * and asks the registry to log in. Connect events arrive through statusChanged, which stores the
 * final one under a lock and posts complete to the main thread. complete, like fail, closes the
 * dialog, then either shows a toast or starts the desktop, and finishes.
 */
#include "app/weblaunch/WebOpenRdpWorkManager.h"

#include "app/session/RemoteDesktopManager.h"
#include "app/weblaunch/WebLaunchUrl.h"
#include "foundation/gui/WidgetUtils.h"
#include "foundation/json/JsonUtils.h"
#include "foundation/log/CommonLog.h"
#include "foundation/looper/MainLooper.h"
#include "foundation/settings/CAppSetting.h"
#include "foundation/urls/CppUrls.h"
#include "service/pojo/AccountData.h"
#include "service/pojo/JsonFields.h"
#include "service/pojo/TempleteResult.h"
#include "widgets/dialog/ProgressDialog.h"

#include <QPoint>
#include <QPointer>

namespace {

void showToastWindow(const std::string& text)
{
    WidgetUtils::toastWindowAndRaise(text);
}

} // namespace

WebOpenRdpWorkManager::WebOpenRdpWorkManager() : WebOpenRdpWorkManager(Seams()) {}

// Each seam left empty falls back to the real one: the registry singleton, the presenter request,
// the toast window. The manager listens for connect events from here until statusChanged or the
// destructor removes it.
WebOpenRdpWorkManager::WebOpenRdpWorkManager(Seams seams)
    : registry(seams.registry != nullptr ? seams.registry : RemoteDesktopManager::getInstance()),
      request(std::move(seams.request)), toast(seams.toast ? std::move(seams.toast) : Toast(showToastWindow))
{
    // Each addTask makes the looper run complete on the main thread.
    resultLooper = std::make_unique<MainLooper>([this]() { complete(); });
    registry->addConnectListener(this);
}

WebOpenRdpWorkManager::~WebOpenRdpWorkManager()
{
    registry->removeConnectListener(this);
    dismissProgress();
}

void WebOpenRdpWorkManager::openRemoteDeskTopByWeb(const std::string& browserId, const std::string& baseUrl,
                                                   const std::string& code)
{
    progress = new ProgressDialog();
    progress->setObjectName(QStringLiteral("webLaunchProgress"));
    progress->windowMode();
    const TSize available = WidgetUtils::availableSize();
    progress->move(WidgetUtils::centredOrigin(available, progress->getDialogSize()));
    progress->showDialog(QString::fromUtf8(kProgressText));
    progress->raise();
    progress->activateWindow();

    // A reply arriving after the manager was deleted, for example after a failure's deleteLater,
    // finds the pointer null and is dropped.
    const QPointer<WebOpenRdpWorkManager> stillHere(this);
    const AccountPresenter::ReplyCallback onAnswer = [stillHere](std::string& reply, int replyStatus) {
        if (!stillHere.isNull()) {
            stillHere->onReply(reply, replyStatus);
        }
    };
    if (request) {
        request(browserId, code, baseUrl, onAnswer);
    } else {
        // Kept as a member so that the presenter lives until its reply arrives.
        presenter = std::make_unique<AccountPresenter>();
        presenter->getWebConnInfo(browserId, code, baseUrl, onAnswer);
    }
}

void WebOpenRdpWorkManager::onReply(std::string& reply, int replyStatus)
{
    // The transport status is checked first: anything but 200, such as 500, shows the network
    // error. Then the service's own result field is checked, and its message is shown when there
    // is one.
    if (replyStatus != 200) {
        fail(kNetworkErrorText);
        return;
    }
    const TempleteResult result = TempleteResult::fromText(reply);
    if (result.result != 200) {
        fail(result.msg.empty() ? kNetworkErrorText : result.msg);
        return;
    }
    const JsonValueMap& data = result.data.mapValue;
    const std::string acctid = json_fields::text(data, "acctid");
    const std::string tid = json_fields::text(data, "tid");
    const std::string uid = json_fields::text(data, "uid");
    // A running session with the same acctid, tid and uid means the account is in use, and no
    // login is made.
    for (const auto& session : registry->getConnectInfo()) {
        const RemoteConnectInfo& record = session.second;
        if (record.accountData.acctid == acctid && record.tid == tid && record.uid == uid) {
            fail(kAccountInUseText);
            return;
        }
    }
    const std::string name = json_fields::text(data, "acctname");
    // The account name is passed in three positions of AccountData; the remaining fields are empty
    // or 0.
    AccountData account(acctid, name, json_fields::text(data, "productname"), json_fields::text(data, "prodid"), "",
                        name, name, 0, "");
    PubCloudConnectedAccount connected(uid, tid, account);
    const std::string connectionData = JsonUtils::mapToJsonStr(data);
    // Without the settings object, an empty device id and disk path are passed.
    const std::string deviceId = g_cappSetting != nullptr ? g_cappSetting->getDeviceId() : std::string();
    const std::string sDiskPath = g_cappSetting != nullptr ? g_cappSetting->getSDiskPath() : std::string();
    const TSize size = WidgetUtils::availableSize();
    // outcome is reset before the login that reports into it.
    outcome.restart();
    const int handle = registry->loginPublicCloud("", "", connectionData.c_str(), deviceId.c_str(), sDiskPath.c_str(),
                                                  size.width(), size.height(), connected, &outcome);
    if (handle < 0) {
        // No event ever follows a connection the engine could not make.
        fail(kConnectFailedText);
    }
}

void WebOpenRdpWorkManager::statusChanged(RdpRemoteConnectInfo& info)
{
    // Only the final event counts: a later event of another engine thread
    // must not replace its status and text.
    if (!outcome.take(info)) {
        return;
    }
    {
        // Engine threads write here while complete reads on the main thread, hence the lock.
        std::lock_guard<std::mutex> lock(eventMutex);
        status = info.connStatus;
        message = info.text;
    }
    // Stops listening once the final event is taken, then hands over to the main thread.
    registry->removeConnectListener(this);
    resultLooper->addTask();
}

void WebOpenRdpWorkManager::complete()
{
    int finalStatus = 0;
    std::string finalMessage;
    {
        std::lock_guard<std::mutex> lock(eventMutex);
        // Copied under the lock and used after it is released.
        finalStatus = status;
        finalMessage = message;
    }
    dismissProgress();
    // Any status but CLI_STATUS_CONNECTED shows the engine's text; connected starts the desktop of
    // the handle recorded in outcome.
    if (finalStatus != CLI_STATUS_CONNECTED) {
        toast(finalMessage);
    } else {
        registry->startRemoteDesktop(outcome.handle());
    }
    finish();
}

void WebOpenRdpWorkManager::fail(const std::string& text)
{
    dismissProgress();
    toast(text);
    finish();
}

void WebOpenRdpWorkManager::finish()
{
    // deleteLater, not delete: finish is reached from inside this object's own calls, a reply
    // callback or the looper task, which must return first. Only managers marked by deleteWhenDone
    // delete themselves; others are just marked done.
    done = true;
    if (ownsItself) {
        deleteLater();
    }
}

void WebOpenRdpWorkManager::dismissProgress()
{
    // Null after the first dismissal, so the destructor's call after fail or complete does
    // nothing.
    if (progress != nullptr) {
        progress->dismiss();
        progress = nullptr;
    }
}

bool openRemoteDeskTopByWeb(const std::string& url)
{
    // No seams, so the real registry, service request and toast window are used.
    return openRemoteDeskTopByWeb(url, WebOpenRdpWorkManager::Seams());
}

bool openRemoteDeskTopByWeb(const std::string& url, WebOpenRdpWorkManager::Seams seams)
{
    const std::optional<WebLaunchUrl> launch = parseWebLaunchUrl(url);
    if (!launch) {
        return false;
    }
    CommonLog::instance()->log(INFO, "openRemoteDeskTopByWeb", "web launch; the page's address is not used");
    // The manager owns itself from here on. true means a launch was started, not that a session
    // opened; a URL that does not parse returns false and creates nothing.
    auto* manager = new WebOpenRdpWorkManager(std::move(seams));
    manager->deleteWhenDone();
    manager->openRemoteDeskTopByWeb(launch->browserId, CppUrls::getBaseUrl(), launch->code);
    return true;
}
