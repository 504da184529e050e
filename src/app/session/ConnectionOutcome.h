// "The outcome of my connection" for a listener that started one: which
// engine event ends the attempt, and that only the first such event of the
// attempt's own handle counts, whichever engine thread brings it. The
// connection attempt, the web launch and the private-cloud page each keep
// one; the registry uses isFinalStatus for its own connect time-out.
//
// The handle is unknown (-1) until the registry names it. A listener hands
// its outcome to the connect call (RemoteDesktopManager::loginPrivateCloud,
// loginPublicCloud); the registry sets the handle there before the new
// connection's record becomes visible to the engine's threads and before it
// hands on what the engine reported while the call ran. So no event of the
// new connection is lost and no listener keeps a buffer of its own.
//
// Threads: any. The handle and the taken flag are atomics; take is true for
// exactly one call per attempt.
#pragma once

#include "engine/wrapper/RdpRemoteConnectInfo.h"

#include <atomic>

class ConnectionOutcome {
public:
    enum class Ends {
        // Connected, failed, disconnected or kicked off.
        OnFinalStatus,
        // The same, or the host agent's logon reply (a refused logon).
        OnFinalStatusOrLogonReply,
    };

    explicit ConnectionOutcome(Ends ends = Ends::OnFinalStatus) : ends(ends) {}
    ConnectionOutcome(const ConnectionOutcome&) = delete;
    ConnectionOutcome& operator=(const ConnectionOutcome&) = delete;

    // A status past connecting: the connection has answered.
    static bool isFinalStatus(int connStatus) { return connStatus > CLI_STATUS_CONNECTING; }

    // A new attempt: no handle, nothing taken yet.
    void restart();
    void setHandle(int rdpCode) { ownHandle = rdpCode; }
    int handle() const { return ownHandle.load(); }
    // True for the first event of the handle that ends the attempt, false
    // for every other event (other handles, progress, later final events).
    bool take(const RdpRemoteConnectInfo& info);
    bool isTaken() const { return taken.load(); }

private:
    bool endsAttempt(const RdpRemoteConnectInfo& info) const;

    const Ends ends;
    std::atomic<int> ownHandle{-1};
    std::atomic<bool> taken{false};
};
