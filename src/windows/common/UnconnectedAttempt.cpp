/*
 * Ends an attempt that has not connected by freeing its connection code in the registry, when the
 * code is zero or more, then releasing the attempt.
 */
#include "windows/common/UnconnectedAttempt.h"

#include "app/session/RdpManager.h"
#include "app/session/RemoteDesktopManager.h"

namespace UnconnectedAttempt {

void end(std::unique_ptr<RdpManager>& attempt, bool connected)
{
    if (!attempt || connected) {
        return;
    }
    const int rdpCode = attempt->getRdpCode();
    if (rdpCode >= 0) {
        RemoteDesktopManager::getInstance()->destroyRdpCode(rdpCode);
    }
    attempt.reset();
}

} // namespace UnconnectedAttempt
