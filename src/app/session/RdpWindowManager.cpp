#include "app/session/RdpWindowManager.h"

#include "app/session/RemoteDesktopManager.h"
#include "app/session/RemoteDesktopWindow.h"
#include "app/session/RemoteFrameAccess.h"
#include "app/session/SDiskFiles.h"
#include "app/startup/AppInstaller.h"
#include "build_settings.h"
#include "engine/wrapper/RemoteDesktopApi.h"
#include "foundation/gui/AppUtils.h"
#include "foundation/json/JsonUtils.h"
#include "foundation/strings/CPPStringUtils.h"
#include "foundation/files/FileUtils.h"
#include "foundation/urls/CppUrls.h"
#include "foundation/strings/StringUtils.h"
#include "foundation/timer/TTimer.h"
#include "service/presenters/CProductPresenter.h"
#include "app/update/GlobalManager.h"
#include "widgets/dialog/AlertDialog.h"

#include <QKeyEvent>

#include <cstring>

namespace {

const char kHelpManualPage[] = "/web/#/84?page_id=1329";
const char kFeedbackPage[] = "/web/#/84?page_id=1344";
const char kReconnectFailed[] = "重连失败，请检查网络后继续重连，是否继续重连？";
const char kReconnectRefused[] = "连接失败，请重试";
const char kConnectionBroken[] = "连接中断，请重试！";
const char kSDiskRefused[] = "开启失败，请检查是否有访问S盘的权限!";
constexpr int kMenuWidth = 175;

enum SessionMenuRow { kShowMainWindow = 0, kHelpManual = 2, kFeedback = 4 };
enum MoreMenuRow { kMoreMainWindow = 0, kMoreUpdateLog = 1, kMoreCheckUpdate = 2, kMoreHelpDoc = 3, kMoreSDisk = 5 };

std::string documentationPage(const char* page)
{
    return QEV_SETTING(QEV_DOC_BASE_URL) + page;
}

} // namespace

RdpWindowManager::RdpWindowManager(int rdpCode, RemoteConnectInfo* record)
    : RdpWindowManager(rdpCode, record, Options())
{}

RdpWindowManager::RdpWindowManager(int code, RemoteConnectInfo* connection, Options givenOptions)
    : record(std::make_unique<RemoteConnectInfo>(connection != nullptr ? *connection : RemoteConnectInfo())),
      rdpCode(code), options(std::move(givenOptions))
{
    if (!options.openMainWindow) {
        options.openMainWindow = [] { AppInstaller::startMainWindowAndAcitived(nullptr, false); };
    }
    initRdpWindow();
}

RdpWindowManager::~RdpWindowManager()
{
    for (PopupMenuWindow** open : {&menu, &productMenu}) {
        if (*open != nullptr) {
            (*open)->setCloseListener(nullptr);
            (*open)->dismiss();
            *open = nullptr;
        }
    }
    window->setManager(nullptr);
    window->deleteLater();
}

void RdpWindowManager::initRdpWindow()
{
    // Dormant: nothing starts the connect-check timer, and only its expiry
    // starts the reconnect-wait timer; both are kept as the session's check
    // of a broken connection (see the end of this file).
    connectCheckTimer = std::make_unique<TTimer>([this] { serviceMaybeBrokened(); });
    connectCheckTimer->setSingleShot(true);
    reconnectWaitTimer = std::make_unique<TTimer>([this] {
        waitingForReconnect = false;
        serviceBrokened();
    });
    reconnectWaitTimer->setSingleShot(true);

    RemoteFrameAccess& frames = options.frames != nullptr ? *options.frames : RemoteFrameAccess::engine();
    window = new RemoteDesktopWindow(nullptr, frames);
    window->setManager(this);
    window->setFrameHandle(rdpCode);
    window->setMinimumSize(record->size.width() / 2, record->size.height() / 2);
    if (record->type == RemoteConnectInfo::PrivateCloud) {
        window->setWindowTitleStd(record->title);
    } else {
        title = record->accountData.productname;
        window->setWindowTitleStd(title);
        window->setWindowIconStd(":/images/icon_lauch.png");
        window->setReconnectable(canReconnect());
    }
    keyRoad = std::make_unique<KeyRoad>(
        keys, [this](int scanCode, bool down) { sendKeyboardEvent(rdpCode.load(), scanCode, down ? 1 : 0); },
        options.capsLockUpDelayMs);
}

bool RdpWindowManager::canReconnect() const
{
    return record->type == RemoteConnectInfo::PrivateCloud || !record->password.empty();
}

void RdpWindowManager::setRemoteDesktopManager(RemoteDesktopManager* manager)
{
    registry = manager;
}

void RdpWindowManager::setWindowClosedLisetener(RemoteWindowClosedListener* listener)
{
    closedListener = listener;
}

void RdpWindowManager::showWindow()
{
    window->showMaximized();
    window->raise();
    window->activateWindow();
}

void RdpWindowManager::setImageData(int width, int height, int bytesPerPixel, unsigned char* buffer)
{
    redrawFrame(width, height, bytesPerPixel, buffer, {});
}

void RdpWindowManager::redrawFrame(int width, int height, int bytesPerPixel, unsigned char* buffer,
                                   const RdpRedrawRect& changed)
{
    window->setImageData(width, height, bytesPerPixel, buffer,
                         changed.isEmpty() ? QRect() : QRect(changed.x, changed.y, changed.width, changed.height));
    // A frame is drawn on the connection's own thread, the one that reports
    // its end, so a frame after the end is the connection back.
    const std::lock_guard<std::mutex> lock(statusMutex);
    connectionEnded = false;
    resetState();
}

void RdpWindowManager::resetStateUnlessEnded()
{
    const std::lock_guard<std::mutex> lock(statusMutex);
    if (!connectionEnded) {
        resetState();
    }
}

void RdpWindowManager::markConnectionEnded()
{
    // Waits for a reset under way on another thread: one that begins after
    // this sees the end.
    const std::lock_guard<std::mutex> lock(statusMutex);
    connectionEnded = true;
    reconnecting = false;
    waitingForReconnect = false;
}

void RdpWindowManager::resetState()
{
    reconnecting = false;
    if (waitingForReconnect.exchange(false)) {
        reconnectWaitTimer->cancelOnMainLooper();
    }
    // The heartbeat listener is dormant: both hooks are empty.
    stopHeartBeatTimeoutListener();
    startNewHeartBeatTimeoutListener();
    if (window->isShowErrorDialog()) {
        window->dismissDialog();
    }
    window->setStatus(RemoteDesktopWindow::Connected);
}

void RdpWindowManager::rdpStatusChanged(RdpRemoteConnectInfo& info)
{
    switch (info.eventType) {
    case EVENT_HANDLE_ON_OPEN_WEB_URL:
        openWebUrl(info.text);
        break;
    case EVENT_HANDLE_ON_SET_INPUT_BOX_POS:
        window->setFocusPosition(info.msgCommand, info.value);
        break;
    case EVENT_HANDLE_ON_HEARTBEAT:
        // Restarts a dormant listener: both hooks are empty, so a heartbeat
        // changes nothing here.
        stopHeartBeatTimeoutListener();
        startNewHeartBeatTimeoutListener();
        break;
    case EVENT_HANDLE_PLAY_SOUND:
        // On the engine's client thread: the bell only queues its sound.
        bell.ring();
        break;
    case EVENT_HANDLE_REDRAW_DESKTOP_RESIZE:
        // The engine replaced the frame buffer: show the new one now rather
        // than at the next redraw.
        if (registry != nullptr) {
            registry->refrsh(this, info.rdpCode);
        }
        break;
    default:
        break;
    }

    switch (info.connStatus) {
    case CLI_STATUS_CONNECTED:
        // Any thread of the connection reports its status as it was a moment
        // before the event: one that read "connected" just before the end
        // may arrive after the end's report, and must not take the retry
        // dialog away nor mark the window connected.
        resetStateUnlessEnded();
        break;
    case CLI_STATUS_CONNECT_FAILED:
    case CLI_STATUS_DISCONNECTED:
        markConnectionEnded();
        // Outside the status lock: keeping the last picture takes the frame's
        // lock, under which a frame waits for the status lock.
        window->setStatus(RemoteDesktopWindow::Disconnected);
        if (!window->isShowErrorDialog()) {
            window->showErrorDialogToReTry(info.text);
        }
        break;
    case CLI_STATUS_KICKOFF: {
        window->countDownToClosePageOnMain();
        const std::lock_guard<std::mutex> lock(statusMutex);
        resetState();
        break;
    }
    default:
        break;
    }
}

void RdpWindowManager::openWebUrl(const std::string& text)
{
    const std::string lower = CPPStringUtils::toLower(text);
    if (CPPStringUtils::startWith(lower, "http")) {
        // AppUtils opens only http and https addresses.
        AppUtils::openOnMainThread(QString::fromStdString(text));
    } else if (CPPStringUtils::startWith(lower, "s:")) {
        openSDisk7ZipFile(text);
    }
}

void RdpWindowManager::openSDisk7ZipFile(const std::string& text)
{
    const std::string folder = SDiskFiles::currentFolder(record->sDiskPath);
    SDiskFiles::open(QString::fromStdString(folder), text);
}

// Every input below first touches the connect-check hooks, which are empty
// (the check is dormant).
void RdpWindowManager::mouseMoveEvent(int x, int y)
{
    startConnectInvolidListener();
    mouseMove(rdpCode, static_cast<unsigned>(x), static_cast<unsigned>(y));
    lastPointer.setX(x);
    lastPointer.setY(y);
}

void RdpWindowManager::mouseLeftPresssEvent(int x, int y)
{
    refreshConnectInvolidListener();
    if (menu != nullptr) {
        return;
    }
    mouseLeftPress(rdpCode, static_cast<unsigned>(x), static_cast<unsigned>(y));
}

void RdpWindowManager::mouseLeftReleaseEvent(int x, int y)
{
    refreshConnectInvolidListener();
    if (menu != nullptr) {
        PopupMenuWindow* open = menu;
        menu = nullptr;
        open->dismiss();
        return;
    }
    mouseLeftRelease(rdpCode, static_cast<unsigned>(x), static_cast<unsigned>(y));
}

void RdpWindowManager::mouseRightPresssEvent(int x, int y)
{
    refreshConnectInvolidListener();
    mouseRightPress(rdpCode, static_cast<unsigned>(x), static_cast<unsigned>(y));
}

void RdpWindowManager::mouseRightReleaseEvent(int x, int y)
{
    refreshConnectInvolidListener();
    mouseRightRelease(rdpCode, static_cast<unsigned>(x), static_cast<unsigned>(y));
}

int RdpWindowManager::mouseScrollEvent(unsigned delta, unsigned x, unsigned y)
{
    refreshConnectInvolidListener();
    if (static_cast<int>(x) < 0) {
        x = static_cast<unsigned>(lastPointer.getX());
    }
    if (static_cast<int>(y) < 0) {
        y = static_cast<unsigned>(lastPointer.getY());
    }
    return mouseScroll(rdpCode, delta, x, y);
}

void RdpWindowManager::keyPressedEvent(QKeyEvent* event)
{
    keyRoad->keyPressed(*event);
}

void RdpWindowManager::keyReleaseEvent(QKeyEvent* event)
{
    keyRoad->keyReleased(*event);
}

void RdpWindowManager::keyboardLost()
{
    keyRoad->releaseHeldKeys();
}

void RdpWindowManager::textChanged(const std::vector<unsigned short>&, const std::string&)
{
    // Input-method text is not sent to the host.
}

void RdpWindowManager::showMenu(int x, int y)
{
    if (menu != nullptr && menu->isVisible()) {
        PopupMenuWindow* open = menu;
        menu = nullptr;
        open->dismiss();
    }
    menu = new PopupMenuWindow(window, Qt::Popup);
    menu->setObjectName("sessionMenu");
    menu->addItem(QStringLiteral("显示主窗口"));
    menu->addLine();
    menu->addItem(QStringLiteral("帮助手册"));
    menu->addLine();
    menu->addItem(QStringLiteral("问题反馈"));
    menu->setFixedWidth(kMenuWidth);
    PopupMenuWindow* opened = menu;
    listenToMenu(opened);
    menu->setItemClickListener([this, opened](int index) {
        switch (index) {
        case kShowMainWindow:
            options.openMainWindow();
            break;
        case kHelpManual:
            AppUtils::openUrlByDefaultBrower(documentationPage(kHelpManualPage));
            break;
        case kFeedback:
            AppUtils::openUrlByDefaultBrower(documentationPage(kFeedbackPage));
            break;
        default:
            return;
        }
        opened->dismiss();
    });
    menu->showPopup(x - window->x() + 4, y + 5);
}

void RdpWindowManager::closeAllConver()
{
    if (menu != nullptr) {
        menu->dismiss();
    }
}

void RdpWindowManager::windowClosed()
{
    const int closing = rdpCode;
    if (closing < 0) {
        // A refused reconnect left no connection and no handle that names
        // this controller.
        if (registry != nullptr) {
            registry->forgetController(this);
        }
        return;
    }
    RemoteWindowClosedListener* listener = closedListener;
    closeRemoteDesk(closing);
    // The registry destroys this controller from here on: touch no member.
    if (listener != nullptr) {
        listener->remoteWindowClosed(closing);
    }
}

void RdpWindowManager::close()
{
    window->close();
}

void RdpWindowManager::tryConnectAgain()
{
    reConnect(false);
}

void RdpWindowManager::reConnect(bool force)
{
    if (reconnecting || registry == nullptr) {
        return;
    }
    if (!force && (waitingForReconnect || window->isShowErrorDialog())) {
        return;
    }
    reconnecting = true;
    reconnectWaitTimer->cancel();
    {
        // The next connection's reports count afresh.
        const std::lock_guard<std::mutex> lock(statusMutex);
        connectionEnded = false;
    }
    window->setStatus(RemoteDesktopWindow::Connecting);
    window->dismissDialog();

    const int oldRdpCode = rdpCode;
    // The old connection's frame buffer goes with it; the window keeps a
    // copy of its last picture under the overlay.
    window->keepLastFrame();
    if (oldRdpCode >= 0) {
        registry->destroyRdpCode(oldRdpCode);
    }

    if (record->type != RemoteConnectInfo::PrivateCloud) {
        reconnectPublic(oldRdpCode);
        return;
    }
    const int fresh =
        registry->loginPrivateCloud(record->connectInfo, record->deviceId.c_str(), record->sDiskPath.c_str(),
                                    record->size.width(), record->size.height(), false, "");
    takeNewConnection(oldRdpCode, fresh);
}

// A refused connection raises no event, so the overlay would stay for good:
// the window says so at once and keeps no handle until the next try.
void RdpWindowManager::takeNewConnection(int oldRdpCode, int fresh)
{
    rdpCode = fresh;
    window->setFrameHandle(fresh);
    if (fresh < 0) {
        showReconnectFailure(kReconnectRefused);
        return;
    }
    registry->updateWindowManagerRdpCode(oldRdpCode, fresh, this);
}

void RdpWindowManager::showReconnectFailure(const std::string& message)
{
    window->setStatus(RemoteDesktopWindow::Disconnected);
    window->showErrorDialogToReTry(message);
    reconnecting = false;
}

void RdpWindowManager::reconnectPublic(int oldRdpCode)
{
    loginPresenter = std::make_unique<CProductPresenter>();
    const std::string password = RemoteDesktopManager::decodePaw(record->password);
    loginPresenter->login(
        record->user,
        [this, oldRdpCode, password](ReponseResult<LoginResult>& login) {
            if (!login.isSuc()) {
                showReconnectFailure(login.isNetError() ? kReconnectFailed : login.getErrMsg());
                return;
            }
            connectInfoPresenter = std::make_unique<CProductPresenter>();
            connectInfoPresenter->getConnectInfo(
                record->uid, login.getData().token, record->tid, record->accountData.acctid,
                [this, oldRdpCode, password](ReponseResult<TempleteResult>& reply) {
                    if (reply.isNetError()) {
                        showReconnectFailure(kReconnectFailed);
                        return;
                    }
                    const TempleteResult data = reply.getData();
                    if (data.result != 200 && data.result != 2010) {
                        // Refused: say so rather than keep the overlay.
                        showReconnectFailure(data.msg.empty() ? kReconnectFailed : data.msg);
                        return;
                    }
                    const std::string connectionData = JsonUtils::mapToJsonStr(data.data.mapValue);
                    const std::string folder = SDiskFiles::currentFolder(record->sDiskPath);
                    const int fresh = registry->loginPublicCloud(
                        record->user.c_str(), password.c_str(), connectionData.c_str(), record->deviceId.c_str(),
                        folder.c_str(), record->size.width(), record->size.height(), *record);
                    takeNewConnection(oldRdpCode, fresh);
                });
        },
        password, "86", "");
}

// The session's one menu slot forgets the menu when it closes, unless a
// newer menu took the slot meanwhile.
void RdpWindowManager::listenToMenu(PopupMenuWindow* opened)
{
    opened->setCloseListener([this, opened] {
        if (menu == opened) {
            menu = nullptr;
        }
    });
    opened->setSelectItemLisenter(this);
}

// ---- Dormant parts ----------------------------------------------------------
// What follows is kept ready but never runs: nothing starts the connect-check
// timer (whose expiry is serviceMaybeBrokened), so the reconnect-wait timer
// (serviceBrokened) is never started either; nothing calls createMorePop or
// createProductPop (and openSDiskFolder is only the more menu's row).

void RdpWindowManager::serviceMaybeBrokened()
{
    if (reconnecting || waitingForReconnect || window->isShowErrorDialog()) {
        return;
    }
    window->dismissDialog();
    waitingForReconnect = true;
    window->setStatus(RemoteDesktopWindow::Connecting);
    reconnectWaitTimer->startOnMainLooper(options.reconnectWaitMs);
}

void RdpWindowManager::serviceBrokened()
{
    window->setStatus(RemoteDesktopWindow::Disconnected);
    if (!window->isShowErrorDialog()) {
        window->showErrorDialogToReTry(kConnectionBroken);
    }
    closeRemoteDesk(rdpCode);
    reconnecting = false;
}

void RdpWindowManager::createMorePop(std::function<void(int)>&& otherPick)
{
    if (menu != nullptr && menu->isVisible()) {
        return;
    }
    menu = new PopupMenuWindow(window, Qt::Popup);
    menu->setObjectName("moreMenu");
    for (const char* row : {"显示塔维QEV云", "更新日志", "检查更新", "帮助手册"}) {
        menu->addItem(QString::fromUtf8(row));
    }
    menu->addLine();
    menu->addItem(QStringLiteral("虚拟磁盘(S:)"));
    menu->setFixedWidth(kMenuWidth);
    PopupMenuWindow* opened = menu;
    listenToMenu(opened);
    menu->setItemClickListener([this, opened, pick = std::move(otherPick)](int index) {
        switch (index) {
        case kMoreMainWindow:
            options.openMainWindow();
            break;
        case kMoreUpdateLog:
            AppUtils::openUrlByDefaultBrower(CppUrls::getUrlLogUpdate());
            break;
        case kMoreCheckUpdate:
            GlobalManager::getInstance()->checkUpdataInfoAndShowWarning({});
            break;
        case kMoreHelpDoc:
            AppUtils::openUrlByDefaultBrower(CppUrls::getUrlHelpDoc());
            break;
        case kMoreSDisk:
            openSDiskFolder();
            break;
        default:
            if (pick) {
                pick(index);
            }
            break;
        }
        opened->dismiss();
    });
    const QPoint at = window->mapToGlobal(QPoint((window->width() - kMenuWidth) / 2, 0));
    menu->showPopup(at.x(), at.y());
}

void RdpWindowManager::openSDiskFolder()
{
    const std::string folder = SDiskFiles::currentFolder(record->sDiskPath);
    if (FileUtils::mkPathIfNotExist(folder)) {
        AppUtils::openDirDialog(folder);
        return;
    }
    auto* alert = new AlertDialog(window, 0, 0, 0, 0);
    alert->setObjectName("sDiskAlert");
    alert->setRadius(12);
    std::vector<QString> buttons{QStringLiteral("确定")};
    alert->setButtons(buttons);
    alert->setMessage(QString::fromUtf8(kSDiskRefused));
    alert->setFixedSize(window->size());
    alert->listenerButtonClick([alert](int) {
        alert->dismiss();
        alert->deleteLater();
    });
    alert->show();
}

void RdpWindowManager::createProductPop(int row)
{
    const std::vector<tagTaskBar_> apps = getPrivateCloudOpenedApps(rdpCode);
    if (apps.size() < 2) {
        return;
    }
    if (productMenu != nullptr) {
        productMenu->dismiss();
    }
    productMenu = new PopupMenuWindow(window, Qt::Popup);
    productMenu->setObjectName("productMenu");
    for (const tagTaskBar_& app : apps) {
        productMenu->addItem(StringUtils::gbk2Utf8String(app.title, strnlen(app.title, sizeof(app.title))));
    }
    productMenu->setFixedWidth(kMenuWidth);
    PopupMenuWindow* opened = productMenu;
    productMenu->setCloseListener([this, opened] {
        if (productMenu == opened) {
            productMenu = nullptr;
        }
    });
    productMenu->setItemClickListener([this, opened, apps](int index) {
        if (index >= 0 && index < static_cast<int>(apps.size())) {
            activatePrivateCloudAppWindow(rdpCode, static_cast<int>(apps[static_cast<size_t>(index)].hwnd));
        }
        opened->dismiss();
    });
    // Beside the row of the menu it belongs to; the window's corner without one.
    QPoint at = window->mapToGlobal(QPoint(0, 0));
    if (menu != nullptr) {
        at = QPoint(menu->x() + menu->getTrueWidth() - menu->getOutPadding() + 1,
                    menu->y() + (row - 1) * menu->getItemHeight());
    }
    productMenu->showPopup(at.x(), at.y());
}
