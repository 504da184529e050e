#include "app/session/SessionController.h"

#include "foundation/log/CommonLog.h"

// Until the session window controller is part of the program, an
// established connection gets no window; the registry logs that.
SessionControllerFactory defaultSessionControllerFactory()
{
    return [](int rdpCode, RemoteConnectInfo*) -> std::unique_ptr<SessionController> {
        CommonLog::instance()->log(ERROR, "startRemoteDesktop", "no session window for %d in this build", rdpCode);
        return nullptr;
    };
}
