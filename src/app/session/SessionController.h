// What the session registry needs of the controller of one open session (the
// session window's owner). The registry creates controllers through a
// SessionControllerFactory, owns them, and destroys them once their window
// has closed.
//
// Threads: setImageData and rdpStatusChanged are called on engine threads
// (redraws while the engine holds its update lock) and, once when the window
// is made, on the main thread; everything else on the main thread. Neither
// engine-thread call may wait for the main thread: changes of the window go
// to it by queued invocation.
//
// Lifetime: the registry pins a controller for each call; after the
// controller told remoteWindowClosed, the registry waits for calls still
// running on engine threads, drops it from its tables and deletes it from
// the event loop, after the controller's own call has returned.
#pragma once

#include "engine/wrapper/RdpRemoteConnectInfo.h"

#include <functional>
#include <memory>

class RemoteDesktopManager;
class RemoteWindowClosedListener;
struct RemoteConnectInfo;

class SessionController {
public:
    virtual ~SessionController() = default;

    virtual void setRemoteDesktopManager(RemoteDesktopManager* registry) = 0;
    virtual void setWindowClosedLisetener(RemoteWindowClosedListener* listener) = 0;
    virtual void showWindow() = 0;
    // The engine's frame by address (bytes per pixel 4, rows of width * 4);
    // the buffer stays the engine's.
    virtual void setImageData(int width, int height, int bytesPerPixel, unsigned char* buffer) = 0;
    // A redraw that changed only part of the frame (frame pixels; empty: all
    // of it). A controller that repaints the whole frame need not override it.
    virtual void redrawFrame(int width, int height, int bytesPerPixel, unsigned char* buffer,
                             const RdpRedrawRect& changed)
    {
        (void)changed;
        setImageData(width, height, bytesPerPixel, buffer);
    }
    virtual void rdpStatusChanged(RdpRemoteConnectInfo& info) = 0;
};

// Makes the controller of a session from its handle and a record that the
// controller copies. Main thread.
using SessionControllerFactory =
    std::function<std::unique_ptr<SessionController>(int rdpCode, RemoteConnectInfo* record)>;

// The program's factory: the session window controller.
SessionControllerFactory defaultSessionControllerFactory();
