// The controller of one open remote session: owns the session window and the
// key road, sends the window's mouse and key input to the engine, follows the
// connection's status (retry dialog, forced-exit notice), opens the web pages
// and S: files the host asks for, shows the session menu and reconnects when
// the user asks for it, and rings the local bell for the host's.
//
// Threads: rdpStatusChanged and setImageData run on engine threads (and once
// on the main thread when the window opens); they change only atomics and
// what statusMutex guards, call the window's thread-safe operations and the
// bell (which only queues its sound), and hand the opening of pages and files
// to the main thread and the unpacking of archives to a worker. Everything
// else runs on the main thread.
//
// Lock: statusMutex orders the engine threads' resets against the report of
// the connection's end; it is held for no wait on the main thread and for
// nothing that takes the frame's lock, which a frame arrives holding.
//
// Lifetime: the registry creates it, pins it for every call and destroys it
// from the event loop after windowClosed told it that the window closed;
// nothing here touches a member after that call. rdpCode changes on the main
// thread during a reconnect while the old connection's threads may still
// report: it is atomic.
#pragma once

#include "app/input/KeyEventController.h"
#include "app/input/KeyRoad.h"
#include "app/session/LocalBell.h"
#include "app/session/RemoteConnectInfo.h"
#include "app/session/RemoteDesktopWindowListener.h"
#include "app/session/SessionController.h"
#include "service/pojo/TPoint.h"
#include "widgets/popup/PopupMenuWindow.h"
#include "widgets/window/WindowEvent.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class CProductPresenter;
class RemoteDesktopManager;
class RemoteDesktopWindow;
class RemoteFrameAccess;
class TTimer;

class RdpWindowManager : public WindowEvent,
                         public PopupMenuWindow::SelectPopItemListener,
                         public SessionController,
                         public RemoteDesktopWindowListener {
public:
    struct Options {
        int capsLockUpDelayMs = KeyRoad::kCapsLockUpDelayMs;
        // How long a connection that looks broken is waited for before it
        // counts as broken (the reconnect-wait timer).
        int reconnectWaitMs = 30000;
        // Opens a new main window (the session menu's first row); empty: the
        // program's own.
        std::function<void()> openMainWindow;
        // Where the window reads frames; null: the engine.
        RemoteFrameAccess* frames = nullptr;
        // What the host's bell rings (how often, and the sound).
        LocalBell::Options bell;
    };

    RdpWindowManager(int rdpCode, RemoteConnectInfo* record);
    RdpWindowManager(int rdpCode, RemoteConnectInfo* record, Options options);
    ~RdpWindowManager() override;

    // SessionController
    void setRemoteDesktopManager(RemoteDesktopManager* registry) override;
    void setWindowClosedLisetener(RemoteWindowClosedListener* listener) override;
    void showWindow() override;
    void setImageData(int width, int height, int bytesPerPixel, unsigned char* buffer) override;
    void redrawFrame(int width, int height, int bytesPerPixel, unsigned char* buffer,
                     const RdpRedrawRect& changed) override;
    void rdpStatusChanged(RdpRemoteConnectInfo& info) override;

    // RemoteDesktopWindowListener
    void mouseMoveEvent(int x, int y) override;
    void mouseLeftPresssEvent(int x, int y) override;
    void mouseLeftReleaseEvent(int x, int y) override;
    void mouseRightPresssEvent(int x, int y) override;
    void mouseRightReleaseEvent(int x, int y) override;
    int mouseScrollEvent(unsigned delta, unsigned x, unsigned y) override;
    void keyPressedEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void keyboardLost() override;
    void textChanged(const std::vector<unsigned short>& utf16, const std::string& utf8) override;
    void showMenu(int x, int y) override;
    void closeAllConver() override;
    void windowClosed() override;
    void tryConnectAgain() override;

    // WindowEvent and the pop-up menu's listener: nothing calls them.
    void closeEvent() override {}
    void popSelected(PopupMenuWindow*, int) override {}

    bool canReconnect() const;
    RemoteDesktopWindow* getWindow() const { return window; }
    int getRdpCode() const { return rdpCode.load(); }
    bool isReconnecting() const { return reconnecting.load(); }
    PopupMenuWindow* sessionMenu() const { return menu; }
    PopupMenuWindow* productPop() const { return productMenu; }
    bool isWaitingForReconnect() const { return waitingForReconnect.load(); }
    void close();

    // ---- Dormant parts: kept ready, never reached in this program ----
    // Empty, and nothing calls it: a reconnect runs to its end.
    void stopReConnect() {}
    // Nothing calls it. A menu of the client's own pages (a new main window,
    // the update log, an update check, the help document, the S: folder);
    // picks it does not handle go to the given function. Refused while the
    // session menu shows.
    void createMorePop(std::function<void(int)>&& otherPick);
    // Nothing calls it. The host's open windows beside the menu row, when
    // there are two or more; a pick brings that window forward on the host.
    void createProductPop(int row);
    // The expiry of the connect-check timer, which nothing starts: the
    // connection would look broken, and the window would wait for it under
    // the connecting overlay.
    void serviceMaybeBrokened();
    // The expiry of the reconnect-wait timer, which only
    // serviceMaybeBrokened starts: the connection would count as broken.
    void serviceBrokened();

private:
    void listenToMenu(PopupMenuWindow* opened);
    void initRdpWindow();
    // The connection is up (a frame, an event saying so): the window shows
    // it connected, without the retry dialog. Called with statusMutex held.
    void resetState();
    // The same, unless the connection's end was reported since its last frame.
    void resetStateUnlessEnded();
    void markConnectionEnded();
    void reConnect(bool force);
    void reconnectPublic(int oldRdpCode);
    void showReconnectFailure(const std::string& message);
    void takeNewConnection(int oldRdpCode, int fresh);
    void openWebUrl(const std::string& text);
    // A "s:" text: the file it names in the S: folder, an archive unpacked
    // first (on a worker); any thread.
    void openSDisk7ZipFile(const std::string& text);
    // The more menu's S: row (dormant with it).
    void openSDiskFolder();
    // Dormant hooks, empty: the heartbeat listener that every heartbeat and
    // every frame restarts, and the connect check that every input touches.
    void stopHeartBeatTimeoutListener() {}
    void startNewHeartBeatTimeoutListener() {}
    void startConnectInvolidListener() {}
    void refreshConnectInvolidListener() {}

    std::unique_ptr<RemoteConnectInfo> record;
    // Dormant: never started (its expiry is serviceMaybeBrokened).
    std::unique_ptr<TTimer> connectCheckTimer;
    PopupMenuWindow* menu = nullptr;
    // Started only by serviceMaybeBrokened, so dormant too; resetState and
    // reConnect cancel it all the same.
    std::unique_ptr<TTimer> reconnectWaitTimer;
    std::unique_ptr<CProductPresenter> loginPresenter;
    std::unique_ptr<CProductPresenter> connectInfoPresenter;
    PopupMenuWindow* productMenu = nullptr;
    RemoteDesktopManager* registry = nullptr;
    // Orders what engine threads decide about the connection's state: a
    // reset and the report of the end never interleave. Held for no call
    // that takes the frame's lock (a frame arrives holding it).
    std::mutex statusMutex;
    // Guarded by statusMutex: the end of the current connection was
    // reported and no frame has come since.
    bool connectionEnded = false;
    std::atomic<bool> reconnecting{false};
    std::atomic<bool> waitingForReconnect{false};
    KeyEventController keys;
    RemoteDesktopWindow* window = nullptr;
    std::string title;
    std::atomic<int> rdpCode;
    TPoint lastPointer;
    RemoteWindowClosedListener* closedListener = nullptr;
    Options options;
    LocalBell bell{std::move(options.bell)};
    std::unique_ptr<KeyRoad> keyRoad;
};
