/*
 * Keeps the table of remote connections and the windows opened for them. A login call signs and
 * starts an engine connection, records its handle and, through a main-thread looper, arms a
 * connect time-out. Engine threads report status through rdpStatusChanged, which buffers events
 * while a connect call runs, marks records answered, closes late connections and passes each event
 * to the listeners and then to the handle's controller. startRemoteDesktop builds that controller
 * with the factory and replays a final event it missed. A closed window, a forgotten controller
 * and a reconnect's new handle all update the same tables. Every table is guarded by tablesMutex;
 * listeners and controllers are called outside it, pinned, and deleted later from the event loop.
 */
#include "app/session/RemoteDesktopManager.h"

#include "app/session/ConnectionSigning.h"
#include "app/session/PasswordWrap.h"
#include "build_settings.h"
#include "engine/wrapper/RemoteDesktopApi.h"
#include "foundation/json/JsonValue.h"
#include "foundation/log/CommonLog.h"
#include "foundation/looper/MainLooper.h"
#include "foundation/strings/TimeUtils.h"
#include "foundation/timer/TTimer.h"

#include <QObject>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <utility>

namespace {

// Events of not yet recorded connections kept during one connect call; a
// new connection reports a handful before its first network round trip.
constexpr size_t kMaxEventsDuringConnect = 256;
// Final events of handles without a controller; older handles drop out.
constexpr size_t kMaxUnclaimedFinalEvents = 16;

// Null C strings become "", so the engine calls and std::string constructors below never receive a
// null pointer.
const char* orEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

// The build's connect time-out (or its environment override); the built-in
// 60 s when that is not a positive number of milliseconds.
int connectTimeoutFromSettings()
{
    // Worked cases: "45000" gives 45000; "45s" stops strtol at 's', "" leaves end at the start,
    // and "0" is not positive, so each gives the default; anything above 86,400,000 (one day) does
    // too.
    const std::string text = QEV_SETTING(QEV_CONNECT_TIMEOUT_MS);
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || value <= 0 || value > 24L * 3600 * 1000) {
        return RemoteDesktopManager::kDefaultConnectTimeoutMs;
    }
    return static_cast<int>(value);
}

// Deleted from the event loop, not at once: what is deleted may have called
// us from inside one of its own calls, which must return first. A deletion
// still pending when the context goes happens then.
template <typename Owned>
void deleteFromEventLoop(QObject* context, std::shared_ptr<Owned> owned)
{
    // The queued lambda owns a copy of the shared_ptr, so the object lives until the loop runs it
    // and longer if another holder remains, such as a PinnedCall's slot copy.
    QMetaObject::invokeMethod(
        context, [owned]() mutable { owned.reset(); }, Qt::QueuedConnection);
}

// Cancelled at once so it cannot fire again, but deleted later because the caller may be running
// inside this timer's own callback.
void retireTimer(QObject* context, std::unique_ptr<TTimer> timer)
{
    if (timer == nullptr) {
        return;
    }
    timer->cancel();
    deleteFromEventLoop(context, std::shared_ptr<TTimer>(std::move(timer)));
}

} // namespace

RemoteDesktopManager* RemoteDesktopManager::getInstance()
{
    // Built once on first use, thread-safe as a function-local static, and never deleted.
    static RemoteDesktopManager* const instance = [] {
        Options options;
        options.connectTimeoutMs = connectTimeoutFromSettings();
        return new RemoteDesktopManager(std::move(options));
    }();
    return instance;
}

RemoteDesktopManager::RemoteDesktopManager() : RemoteDesktopManager(Options()) {}

RemoteDesktopManager::RemoteDesktopManager(Options managerOptions)
    : options(std::move(managerOptions)),
      controllerFactory(options.controllerFactory ? options.controllerFactory : defaultSessionControllerFactory()),
      deletionContext(std::make_unique<QObject>())
{
    // Each looper drains every handle carried since its last run, so several addCarry calls before
    // one task run are all handled, on the main thread.
    endTimeoutLooper = std::make_unique<MainLooper>([this]() {
        for (const JsonValue& rdpCode : endTimeoutLooper->takeJsonValues()) {
            endConnectTimeoutListener(rdpCode.intValue);
        }
    });
    startTimeoutLooper = std::make_unique<MainLooper>([this]() {
        for (const JsonValue& rdpCode : startTimeoutLooper->takeJsonValues()) {
            startConnectTimeoutListener(rdpCode.intValue);
        }
    });
    // Makes this object the engine's status listener; the destructor clears it, so no report
    // reaches a destroyed registry.
    setRdpConnectListener(this);
}

RemoteDesktopManager::~RemoteDesktopManager()
{
    setRdpConnectListener(nullptr);
}

// Null and already-added listeners are ignored. Slots are shared so tellListeners' copied list
// outlives a removal.
void RemoteDesktopManager::addConnectListener(ConnectListener* listener)
{
    if (listener == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(tablesMutex);
    for (const auto& slot : connectListeners) {
        if (slot->listener == listener) {
            return;
        }
    }
    auto slot = std::make_shared<ListenerSlot>();
    slot->listener = listener;
    connectListeners.push_back(std::move(slot));
}

// A removed slot is parked in removedListeners so a call still running in it can finish. An
// unknown listener finds no slot, and only the pruning runs.
void RemoteDesktopManager::removeConnectListener(ConnectListener* listener)
{
    std::unique_lock<std::mutex> lock(tablesMutex);
    std::shared_ptr<ListenerSlot> slot;
    for (auto it = connectListeners.begin(); it != connectListeners.end(); ++it) {
        if ((*it)->listener == listener) {
            slot = *it;
            connectListeners.erase(it);
            removedListeners.push_back(slot);
            break;
        }
    }
    // A listener that removed itself from inside a call may still be inside
    // it when its owner removes it again before destroying it.
    for (auto it = removedListeners.begin(); !slot && it != removedListeners.end(); ++it) {
        if ((*it)->listener == listener) {
            slot = *it;
        }
    }
    if (slot) {
        pins.retire(*slot, lock);
    }
    // Parked slots with no call in flight are dropped here.
    removedListeners.erase(
        std::remove_if(removedListeners.begin(), removedListeners.end(),
                       [](const std::shared_ptr<ListenerSlot>& removed) { return removed->callsInFlight == 0; }),
        removedListeners.end());
}

// The duplicate check sees only sessions that already have a window (see getConnectInfo), so a
// private connection still connecting is not counted; a match returns -1 with no engine call.
// options.clock and options.nonce, when set, replace the current time and a fresh nonce in the
// signature.
int RemoteDesktopManager::loginPrivateCloud(RMCConnectInfo& info, const char* deviceId, const char* sDiskPath,
                                            int width, int height, bool duplicateCheck, const std::string& title,
                                            ConnectionOutcome* outcome)
{
    if (duplicateCheck) {
        for (const auto& session : getConnectInfo()) {
            if (session.second.type == RemoteConnectInfo::PrivateCloud && session.second.user == info.connectId) {
                CommonLog::instance()->log(INFO, "loginPrivateCloud", "session %lld is open for this connection ID",
                                           session.first);
                return -1;
            }
        }
    }
    const ConnectionSignature signature =
        signConnection(info, options.clock ? options.clock() : TimeUtils::getCurrectUtfFormatString(),
                       options.nonce ? options.nonce() : newConnectionNonce());
    {
        std::lock_guard<std::mutex> lock(tablesMutex);
        // Set before the engine call, so events for the handle, reported before recordConnection
        // files it, are buffered and not lost.
        connectCallRunning = true;
    }
    const int rdpCode = connectPrivateCloud(info.connectId.c_str(), info.secretKey, signature.deskMode,
                                            signature.uidHash, signature.time, info.connectId, signature.nonce,
                                            signature.sign, orEmpty(deviceId), orEmpty(sDiskPath), width, height);
    // A private record keeps the connection ID as user and an empty password; the signed entry and
    // the caller's title are added after.
    RemoteConnectInfo record(info.connectId, "", orEmpty(deviceId), orEmpty(sDiskPath), TSize(width, height),
                             RemoteConnectInfo::PrivateCloud, PubCloudConnectedAccount());
    record.connectInfo = info;
    record.title = title;
    return recordConnection(rdpCode, std::move(record), outcome);
}

// Unlike the private login, there is no duplicate check; the account is copied into the record.
int RemoteDesktopManager::loginPublicCloud(const char* user, const char* password, const char* connectionData,
                                           const char* deviceId, const char* sDiskPath, int width, int height,
                                           PubCloudConnectedAccount& account, ConnectionOutcome* outcome)
{
    {
        std::lock_guard<std::mutex> lock(tablesMutex);
        connectCallRunning = true;
    }
    const int rdpCode =
        connectPublicCloud(orEmpty(connectionData), orEmpty(deviceId), orEmpty(sDiskPath), width, height);
    RemoteConnectInfo record(orEmpty(user), orEmpty(password), orEmpty(deviceId), orEmpty(sDiskPath),
                             TSize(width, height), RemoteConnectInfo::PublicCloud, account);
    return recordConnection(rdpCode, std::move(record), outcome);
}

// The end of a connect call: tells the caller's outcome its handle, records
// the handle, arms its time-out (at once, on the main thread) and then
// dispatches what the engine reported while the call ran. The outcome learns
// the handle under the lock, before an engine thread can find the record,
// so the caller's listener takes every event of its connection. A handle
// below 0 is no connection: nothing is recorded or armed.
int RemoteDesktopManager::recordConnection(int rdpCode, RemoteConnectInfo info, ConnectionOutcome* outcome)
{
    std::vector<RdpRemoteConnectInfo> reportedMeanwhile;
    {
        std::lock_guard<std::mutex> lock(tablesMutex);
        if (outcome != nullptr) {
            outcome->setHandle(rdpCode);
        }
        connectCallRunning = false;
        reportedMeanwhile.swap(eventsDuringConnect);
        if (rdpCode >= 0) {
            // Reset to a fresh Record so a reused handle number does not inherit ended or
            // established from an earlier connection.
            Record& record = connectInfos[rdpCode];
            record = Record();
            record.info = std::move(info);
        }
    }
    if (rdpCode < 0) {
        CommonLog::instance()->log(ERROR, "loginCloud", "the engine could not create a connection");
    } else {
        startTimeoutLooper->addCarry(JsonValue(rdpCode));
        startTimeoutLooper->addTask();
    }
    // Replayed after the lock is released, because rdpStatusChanged takes it. With the record now
    // filed, these events pass the buffering test; an event of another still unrecorded handle is
    // treated as one for an unknown handle.
    for (RdpRemoteConnectInfo& event : reportedMeanwhile) {
        rdpStatusChanged(event);
    }
    return rdpCode;
}

// Runs on engine threads. The table decisions are made under the lock; the looper post, the engine
// close and every outside call happen after it is released.
void RemoteDesktopManager::rdpStatusChanged(RdpRemoteConnectInfo& info)
{
    const long long rdpCode = info.rdpCode;
    const bool final = ConnectionOutcome::isFinalStatus(info.connStatus);
    bool endTimeout = false;
    bool forceClose = false;
    {
        std::lock_guard<std::mutex> lock(tablesMutex);
        auto record = connectInfos.find(rdpCode);
        if (connectCallRunning && record == connectInfos.end()) {
            // Perhaps the connection being started; no window can exist for
            // it yet, so a redraw is of no use.
            if (info.eventType != EVENT_HANDLE_REDRAW_ACTION && eventsDuringConnect.size() < kMaxEventsDuringConnect) {
                eventsDuringConnect.push_back(info);
            }
            return;
        }
        // The time-out is ended only for final statuses and only if one is armed for the handle.
        endTimeout = final && connectTimeouts.count(rdpCode) > 0;
        if (record != connectInfos.end() && final) {
            // Marked here, on the engine thread, so a time-out that fires
            // before the queued end runs knows the connection has answered.
            record->second.ended = true;
            if (info.connStatus == CLI_STATUS_CONNECTED) {
                record->second.established = true;
            }
        }
        // A connected report for a handle with no record, for example one onConnectTimeout has
        // erased, closes that connection instead of reporting it.
        forceClose = info.connStatus == CLI_STATUS_CONNECTED && record == connectInfos.end();
    }
    if (endTimeout) {
        postEndTimeout(rdpCode);
    }
    if (forceClose) {
        CommonLog::instance()->log(INFO, "rdpStatusChanged", "強制鏈接超時的鏈接，強制關閉 %lld", rdpCode);
        closeRemoteDesk(rdpCode);
        return;
    }
    tellListeners(info);
    std::shared_ptr<ControllerSlot> controller;
    {
        std::lock_guard<std::mutex> lock(tablesMutex);
        auto found = windowManagers.find(rdpCode);
        if (found != windowManagers.end()) {
            controller = found->second;
        } else if (info.connStatus > CLI_STATUS_CONNECTED) {
            keepUnclaimedFinalEvent(info);
            // A connection that ended before it was established is over;
            // an established one keeps its record for the window it is owed.
            auto record = connectInfos.find(rdpCode);
            if (record != connectInfos.end() && !record->second.established) {
                connectInfos.erase(record);
            }
        }
    }
    if (controller) {
        tellController(controller, info);
    }
}

// The list is copied under the lock and each listener is called outside it; call.active() decides
// whether a slot is still called.
void RemoteDesktopManager::tellListeners(RdpRemoteConnectInfo& info)
{
    std::vector<std::shared_ptr<ListenerSlot>> listeners;
    {
        std::lock_guard<std::mutex> lock(tablesMutex);
        listeners = connectListeners;
    }
    for (const auto& slot : listeners) {
        PinnedCall call(tablesMutex, pins, *slot);
        if (call.active()) {
            slot->listener->statusChanged(info);
        }
    }
}

// Redraw events are turned into a frame read through refrsh; every other event goes to the
// controller's rdpStatusChanged.
void RemoteDesktopManager::tellController(const std::shared_ptr<ControllerSlot>& slot, RdpRemoteConnectInfo& info)
{
    PinnedCall call(tablesMutex, pins, *slot);
    if (!call.active()) {
        return;
    }
    if (info.eventType == EVENT_HANDLE_REDRAW_ACTION) {
        refrsh(slot->controller.get(), info.rdpCode, info.changed);
    } else {
        slot->controller->rdpStatusChanged(info);
    }
}

// Called under the lock.
void RemoteDesktopManager::keepUnclaimedFinalEvent(const RdpRemoteConnectInfo& info)
{
    unclaimedFinalEvents.erase(info.rdpCode);
    if (unclaimedFinalEvents.size() >= kMaxUnclaimedFinalEvents) {
        unclaimedFinalEvents.erase(unclaimedFinalEvents.begin());
    }
    unclaimedFinalEvents.emplace(info.rdpCode, info);
}

// May be called from any thread; the looper ends the time-out on the main thread.
void RemoteDesktopManager::postEndTimeout(long long rdpCode)
{
    endTimeoutLooper->addCarry(JsonValue(static_cast<int>(rdpCode)));
    endTimeoutLooper->addTask();
}

// The controller draws while the frame's read lock is held. A frame that cannot be locked, a size
// query that does not return 1, or a null buffer draws nothing.
void RemoteDesktopManager::refrsh(SessionController* controller, int rdpCode, const RdpRedrawRect& changed)
{
    if (controller == nullptr) {
        return;
    }
    RdpFrameReadLock frame(rdpCode);
    if (!frame.held()) {
        return;
    }
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    if (apiGetRdpClientGdiData(rdpCode, &width, &height, &bytesPerPixel) != 1) {
        return;
    }
    unsigned char* buffer = apiGetRdpClientGdiBuffer(rdpCode);
    if (buffer != nullptr) {
        controller->redrawFrame(width, height, bytesPerPixel, buffer, changed);
    }
}

// An existing window only gets a fresh frame. Otherwise the record is copied under the lock and
// the controller is built outside it.
void RemoteDesktopManager::startRemoteDesktop(long rdpCode)
{
    std::shared_ptr<ControllerSlot> slot;
    RemoteConnectInfo record;
    {
        std::lock_guard<std::mutex> lock(tablesMutex);
        auto found = windowManagers.find(rdpCode);
        if (found != windowManagers.end()) {
            slot = found->second;
        } else {
            auto recorded = connectInfos.find(rdpCode);
            if (recorded == connectInfos.end()) {
                // Closed or timed out before the window was due.
                CommonLog::instance()->log(ERROR, "startRemoteDesktop", "no connection %ld to open a window for",
                                           rdpCode);
                return;
            }
            record = recorded->second.info;
        }
    }
    if (slot) {
        PinnedCall call(tablesMutex, pins, *slot);
        if (call.active()) {
            refrsh(slot->controller.get(), rdpCode);
        }
        return;
    }
    std::unique_ptr<SessionController> controller = controllerFactory(static_cast<int>(rdpCode), &record);
    if (!controller) {
        return;
    }
    controller->setRemoteDesktopManager(this);
    slot = std::make_shared<ControllerSlot>();
    slot->controller = std::move(controller);
    // A final event kept before the window existed is taken in the same locked step that files the
    // controller, so no engine thread can keep another in between.
    std::optional<RdpRemoteConnectInfo> missed;
    {
        std::lock_guard<std::mutex> lock(tablesMutex);
        windowManagers[rdpCode] = slot;
        controllers[slot->controller.get()] = slot;
        auto unclaimed = unclaimedFinalEvents.find(rdpCode);
        if (unclaimed != unclaimedFinalEvents.end()) {
            missed = unclaimed->second;
            unclaimedFinalEvents.erase(unclaimed);
        }
    }
    slot->controller->setWindowClosedLisetener(this);
    // Shown and given its first frame before the missed event is replayed, so a connection that
    // ended before the window opened still reaches the window.
    slot->controller->showWindow();
    {
        PinnedCall call(tablesMutex, pins, *slot);
        if (call.active()) {
            refrsh(slot->controller.get(), rdpCode);
        }
    }
    if (missed) {
        tellController(slot, *missed);
    }
}

// Unknown handles are ignored. destroyRdpCode erases the tables, ends the time-out and closes the
// engine connection before the controller is retired.
void RemoteDesktopManager::remoteWindowClosed(long rdpCode)
{
    std::shared_ptr<ControllerSlot> slot;
    {
        std::lock_guard<std::mutex> lock(tablesMutex);
        auto found = windowManagers.find(rdpCode);
        if (found == windowManagers.end()) {
            return;
        }
        slot = found->second;
    }
    destroyRdpCode(static_cast<int>(rdpCode));
    retireController(slot);
}

// Finds the slot by controller pointer and removes every handle entry that points to it.
void RemoteDesktopManager::forgetController(SessionController* controller)
{
    std::shared_ptr<ControllerSlot> slot;
    {
        std::lock_guard<std::mutex> lock(tablesMutex);
        auto owned = controllers.find(controller);
        if (owned == controllers.end()) {
            return;
        }
        slot = owned->second;
        for (auto it = windowManagers.begin(); it != windowManagers.end();) {
            it = it->second == slot ? windowManagers.erase(it) : std::next(it);
        }
    }
    retireController(slot);
}

// Retired in pins before its controller entry is erased; the slot's last reference is dropped from
// the event loop.
void RemoteDesktopManager::retireController(const std::shared_ptr<ControllerSlot>& slot)
{
    {
        std::unique_lock<std::mutex> lock(tablesMutex);
        pins.retire(*slot, lock);
        controllers.erase(slot->controller.get());
    }
    // The controller told us from inside one of its own calls.
    deleteFromEventLoop(deletionContext.get(), slot);
}

// Returns closeRemoteDesk's result.
int RemoteDesktopManager::destroyRdpCode(int rdpCode)
{
    {
        std::lock_guard<std::mutex> lock(tablesMutex);
        windowManagers.erase(rdpCode);
        connectInfos.erase(rdpCode);
        unclaimedFinalEvents.erase(rdpCode);
    }
    postEndTimeout(rdpCode);
    return closeRemoteDesk(rdpCode);
}

// Moves a controller's slot from its old handle to the reconnect's new one. When the old entry is
// already gone, as after a refused reconnect, the slot is found by controller pointer.
void RemoteDesktopManager::updateWindowManagerRdpCode(int oldRdpCode, int newRdpCode, SessionController* controller)
{
    std::shared_ptr<ControllerSlot> slot;
    std::optional<RdpRemoteConnectInfo> missed;
    {
        std::lock_guard<std::mutex> lock(tablesMutex);
        auto found = windowManagers.find(oldRdpCode);
        if (found != windowManagers.end()) {
            slot = found->second;
            windowManagers.erase(found);
        } else if (controller != nullptr) {
            auto owned = controllers.find(controller);
            if (owned != controllers.end()) {
                slot = owned->second;
            }
        }
        if (!slot) {
            return;
        }
        if (newRdpCode < 0) {
            // No connection: filed under -1, two refused reconnects would
            // share one entry and one window's close would end the other.
            CommonLog::instance()->log(INFO, "updateWindowManagerRdpCode", "session %d has no connection now",
                                       oldRdpCode);
            return;
        }
        // A final event the new connection reported before it was filed here is replayed to the
        // controller.
        windowManagers[newRdpCode] = slot;
        auto unclaimed = unclaimedFinalEvents.find(newRdpCode);
        if (unclaimed != unclaimedFinalEvents.end()) {
            missed = unclaimed->second;
            unclaimedFinalEvents.erase(unclaimed);
        }
    }
    if (missed) {
        tellController(slot, *missed);
    }
}

std::vector<tagCLDAPPINFO_> RemoteDesktopManager::getRemoteAppList(int rdpCode)
{
    return getAppList(rdpCode);
}

// Returns copies, only for handles that have both a window and a record.
std::map<long long, RemoteConnectInfo> RemoteDesktopManager::getConnectInfo()
{
    std::map<long long, RemoteConnectInfo> sessions;
    std::lock_guard<std::mutex> lock(tablesMutex);
    for (const auto& window : windowManagers) {
        auto record = connectInfos.find(window.first);
        if (record != connectInfos.end()) {
            sessions.emplace(window.first, record->second.info);
        }
    }
    return sessions;
}

// Runs on the main thread from the looper. The timer is built before the lock; a record already
// gone or answered drops it unstarted.
void RemoteDesktopManager::startConnectTimeoutListener(int rdpCode)
{
    CommonLog::instance()->log(INFO, "startConnectTimeoutListener", "启动链接超时监听 %d", rdpCode);
    auto timer = std::make_unique<TTimer>([this, rdpCode]() { onConnectTimeout(rdpCode); });
    timer->setSingleShot(true);
    TTimer* armed = timer.get();
    std::unique_ptr<TTimer> replaced;
    {
        std::lock_guard<std::mutex> lock(tablesMutex);
        auto record = connectInfos.find(rdpCode);
        if (record == connectInfos.end() || record->second.ended) {
            // Answered (or gone) before the time-out could be armed.
            return;
        }
        std::unique_ptr<TTimer>& entry = connectTimeouts[rdpCode];
        replaced = std::move(entry);
        entry = std::move(timer);
    }
    retireTimer(deletionContext.get(), std::move(replaced));
    // Started after the lock is released. The raw pointer stays valid because retireTimer only
    // deletes from the event loop, and endConnectTimeoutListener runs on the same thread.
    armed->start(options.connectTimeoutMs);
}

// A handle with no armed time-out is ignored.
void RemoteDesktopManager::endConnectTimeoutListener(int rdpCode)
{
    CommonLog::instance()->log(INFO, "endConnectTimeoutListener", "关闭链接超时监听 %d", rdpCode);
    std::unique_ptr<TTimer> timer;
    {
        std::lock_guard<std::mutex> lock(tablesMutex);
        auto found = connectTimeouts.find(rdpCode);
        if (found == connectTimeouts.end()) {
            return;
        }
        timer = std::move(found->second);
        connectTimeouts.erase(found);
    }
    retireTimer(deletionContext.get(), std::move(timer));
}

// Runs on the main thread as the timer's callback. Only a record still unanswered times out: it is
// erased under the lock, so a later connected report for the handle is closed by rdpStatusChanged.
void RemoteDesktopManager::onConnectTimeout(long long rdpCode)
{
    std::unique_ptr<TTimer> timer;
    bool timedOut = false;
    std::shared_ptr<ControllerSlot> controller;
    {
        std::lock_guard<std::mutex> lock(tablesMutex);
        auto armed = connectTimeouts.find(rdpCode);
        if (armed != connectTimeouts.end()) {
            timer = std::move(armed->second);
            connectTimeouts.erase(armed);
        }
        auto record = connectInfos.find(rdpCode);
        // A connection that answered on an engine thread while this time-out
        // was due keeps going; its queued end then finds nothing.
        if (record != connectInfos.end() && !record->second.ended) {
            timedOut = true;
            connectInfos.erase(record);
            auto window = windowManagers.find(rdpCode);
            if (window != windowManagers.end()) {
                controller = window->second;
            }
        }
    }
    // This runs inside the timer's own callback.
    retireTimer(deletionContext.get(), std::move(timer));
    if (!timedOut) {
        return;
    }
    CommonLog::instance()->log(INFO, "operator()", "鏈接已超時");
    closeRemoteDesk(rdpCode);
    // A connect-failed event is built so listeners and a reconnecting controller learn of the
    // time-out the same way as of an engine failure.
    RdpRemoteConnectInfo event(static_cast<int>(rdpCode), -1, CLI_STATUS_CONNECT_FAILED, -1, -1, kConnectTimeoutText);
    tellListeners(event);
    // Only a reconnecting session has a controller while its time-out runs;
    // it must leave its connecting state too.
    if (controller) {
        tellController(controller, event);
    }
    postEndTimeout(rdpCode);
}

// encodePaw and decodePaw forward to password_wrap unchanged.
std::string RemoteDesktopManager::encodePaw(const std::string& text)
{
    return password_wrap::encode(text);
}

std::string RemoteDesktopManager::decodePaw(const std::string& text)
{
    return password_wrap::decode(text);
}

// Passes the two strings straight to the engine's device setup.
void RemoteDesktopManager::initDevInfo(const std::string& kernelType, const std::string& productName)
{
    apiInitDeviceInfo(kernelType.c_str(), productName.c_str());
}
