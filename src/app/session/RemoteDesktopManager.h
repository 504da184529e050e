// The process-wide registry of remote sessions and the engine's one event
// listener: starts connections (signing private-cloud connection data),
// records each under its handle, arms a connect time-out for it, hands every
// engine event to the registered ConnectListeners and to the session's
// controller, opens the session window when an attempt asks for it and ends a
// session when its window closes.
//
// Threads: rdpStatusChanged (and refrsh for redraws) run on engine threads,
// several at once; removeConnectListener also runs there (a listener removing
// itself). Everything else runs on the main thread, the time-outs included.
//
// Lock: one mutex guards the tables; it is held only for a lookup or a change,
// never while a listener, a controller or the engine is called, and nothing
// on an engine thread waits for the main thread.
//
// Lifetime: listeners and controllers are pinned for every call (CallPins.h):
// removeConnectListener and the closing of a window wait until calls on other
// threads have ended, so a listener may be destroyed once its removal returns.
// The registry owns the controllers and the connect time-outs; one that goes
// while it may be inside its own call is deleted from the event loop, and
// those still pending go with the registry.
// The program's instance (getInstance) lives until the process ends; tests
// make their own and destroy them after the engine's threads are gone.
#pragma once

#include "app/session/CallPins.h"
#include "app/session/ConnectListener.h"
#include "app/session/ConnectionOutcome.h"
#include "app/session/RemoteConnectInfo.h"
#include "app/session/SessionController.h"
#include "engine/wrapper/RdpRemoteConnectInfo.h"
#include "engine/wrapper/RemoteDesktopApi.h"
#include "service/pojo/RMCConnectInfo.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MainLooper;
class QObject;
class TTimer;

class RemoteDesktopManager : public RdpConnectListener, public RemoteWindowClosedListener {
public:
    static constexpr int kDefaultConnectTimeoutMs = 60000;
    static constexpr const char* kConnectTimeoutText = "连接超时，请重试";

    struct Options {
        int connectTimeoutMs = kDefaultConnectTimeoutMs;
        // Empty: the program's session window controller.
        SessionControllerFactory controllerFactory;
        // Empty: the current China time and a fresh random nonce.
        std::function<std::string()> clock;
        std::function<std::string()> nonce;
    };

    // Made on first use (the main thread) and never destroyed.
    static RemoteDesktopManager* getInstance();

    // Registers with the engine as its listener. Main thread.
    RemoteDesktopManager();
    explicit RemoteDesktopManager(Options options);
    ~RemoteDesktopManager() override;
    RemoteDesktopManager(const RemoteDesktopManager&) = delete;
    RemoteDesktopManager& operator=(const RemoteDesktopManager&) = delete;

    // A listener already present is not added again. Main thread.
    void addConnectListener(ConnectListener* listener);
    // Returns once no other thread is inside a call on the listener; from
    // inside the listener's own statusChanged it returns at once.
    void removeConnectListener(ConnectListener* listener);

    // Signs the entry and starts the connection; -1 for a session window
    // already open for exactly this connection ID (with duplicateCheck) or
    // when the engine could not create a connection. The caller's outcome,
    // when given, learns the handle before any event of the new connection
    // is handed on (ConnectionOutcome.h).
    int loginPrivateCloud(RMCConnectInfo& info, const char* deviceId, const char* sDiskPath, int width, int height,
                          bool duplicateCheck, const std::string& title, ConnectionOutcome* outcome = nullptr);
    int loginPublicCloud(const char* user, const char* password, const char* connectionData, const char* deviceId,
                         const char* sDiskPath, int width, int height, PubCloudConnectedAccount& account,
                         ConnectionOutcome* outcome = nullptr);

    void rdpStatusChanged(RdpRemoteConnectInfo& info) override;

    // Opens the session window of an established connection; a second call
    // only repaints.
    void startRemoteDesktop(long rdpCode);
    // Closes the connection and deletes its controller.
    void remoteWindowClosed(long rdpCode) override;
    // Forgets the handle (its controller stays) and closes the connection;
    // returns the engine's close result.
    int destroyRdpCode(int rdpCode);
    // Moves the controller of a reconnected session to its new handle; a
    // handle below 0 (a refused reconnect) files it under none.
    void updateWindowManagerRdpCode(int oldRdpCode, int newRdpCode, SessionController* controller);
    // The window of a controller that has no handle (its reconnect was
    // refused) closed: no handle names it, so it is given by itself.
    void forgetController(SessionController* controller);

    // The connection's remote applications as the engine last heard them.
    std::vector<tagCLDAPPINFO_> getRemoteAppList(int rdpCode);

    // The records of the sessions that have a window, by handle. No side
    // effect on connections still connecting.
    std::map<long long, RemoteConnectInfo> getConnectInfo();

    void startConnectTimeoutListener(int rdpCode);
    void endConnectTimeoutListener(int rdpCode);

    // Hands the connection's current frame to the controller by address,
    // with what changed (empty: all of it).
    void refrsh(SessionController* controller, int rdpCode, const RdpRedrawRect& changed = {});

    static std::string encodePaw(const std::string& text);
    static std::string decodePaw(const std::string& text);
    static void initDevInfo(const std::string& kernelType, const std::string& productName);

private:
    struct ListenerSlot : PinnedTarget {
        ConnectListener* listener = nullptr;
    };
    struct ControllerSlot : PinnedTarget {
        std::unique_ptr<SessionController> controller;
    };
    struct Record {
        RemoteConnectInfo info;
        bool ended = false;       // an event with a status above 2 was seen
        bool established = false; // a status 3 event was seen
    };

    int recordConnection(int rdpCode, RemoteConnectInfo info, ConnectionOutcome* outcome);
    void retireController(const std::shared_ptr<ControllerSlot>& slot);
    void onConnectTimeout(long long rdpCode);
    void tellListeners(RdpRemoteConnectInfo& info);
    void tellController(const std::shared_ptr<ControllerSlot>& slot, RdpRemoteConnectInfo& info);
    void keepUnclaimedFinalEvent(const RdpRemoteConnectInfo& info);
    void postEndTimeout(long long rdpCode);

    const Options options;
    const SessionControllerFactory controllerFactory;

    std::mutex tablesMutex;
    CallPins pins;
    std::vector<std::shared_ptr<ListenerSlot>> connectListeners;
    // Removed listeners that may still be inside a call on another thread.
    std::vector<std::shared_ptr<ListenerSlot>> removedListeners;
    std::map<long long, std::unique_ptr<TTimer>> connectTimeouts;
    std::map<long long, Record> connectInfos;
    std::map<long long, std::shared_ptr<ControllerSlot>> windowManagers;
    // Every controller the registry owns, also while a reconnect re-keys it.
    std::map<SessionController*, std::shared_ptr<ControllerSlot>> controllers;
    // The last final event of a handle that had no controller, kept for a
    // controller stored under it later (a window opening just after a quick
    // disconnect, a reconnect failing before it is re-keyed). Bounded.
    std::map<long long, RdpRemoteConnectInfo> unclaimedFinalEvents;
    // While a connect call runs, the engine's threads of the new connection
    // may report before its handle is recorded; those events wait here.
    bool connectCallRunning = false;
    std::vector<RdpRemoteConnectInfo> eventsDuringConnect;

    std::unique_ptr<MainLooper> endTimeoutLooper;
    std::unique_ptr<MainLooper> startTimeoutLooper;
    // The context of the deletions deferred to the event loop (controllers
    // and time-outs that may be inside their own calls); those still pending
    // happen when the registry goes.
    std::unique_ptr<QObject> deletionContext;
};
