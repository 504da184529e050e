/*
 * Matches engine events to the attempt's own handle and lets one of them through.
 */
#include "app/session/ConnectionOutcome.h"

void ConnectionOutcome::restart()
{
    ownHandle = -1;
    taken = false;
}

bool ConnectionOutcome::endsAttempt(const RdpRemoteConnectInfo& info) const
{
    return isFinalStatus(info.connStatus) ||
           (ends == Ends::OnFinalStatusOrLogonReply && info.eventType == EVENT_HANDLE_LOGIN_MSG_COMMAND);
}

bool ConnectionOutcome::take(const RdpRemoteConnectInfo& info)
{
    const int own = ownHandle.load();
    if (own < 0 || info.rdpCode != own || !endsAttempt(info)) {
        return false;
    }
    // exchange returns the previous flag, so of racing threads only the first sees false.
    return !taken.exchange(true);
}
