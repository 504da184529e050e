// The listener interfaces of the session registry.
//
// Threads: the registry calls ConnectListener::statusChanged on the engine
// thread that raised the event (several at once are possible) and, for its
// connect time-out, on the main thread. A listener hands work for windows to
// the main thread without waiting for it (engine/wrapper/RdpRemoteConnectInfo.h).
//
// Lifetime: a listener registered with RemoteDesktopManager::addConnectListener
// stays valid until removeConnectListener has returned; that call waits for
// calls on other threads to end, so a listener may be destroyed right after
// it. A listener may remove itself from inside its own statusChanged.
#pragma once

#include "engine/wrapper/RdpRemoteConnectInfo.h"

class ConnectListener {
public:
    virtual void statusChanged(RdpRemoteConnectInfo& info) = 0;
    // Nothing calls it; kept so every listener has the interface's two slots.
    virtual void remoteUIChanged(int, unsigned char*) {}

protected:
    ~ConnectListener() = default;
};

// Told by a session controller, on the main thread, once its window closed.
class RemoteWindowClosedListener {
public:
    virtual void remoteWindowClosed(long rdpCode) = 0;

protected:
    ~RemoteWindowClosedListener() = default;
};
