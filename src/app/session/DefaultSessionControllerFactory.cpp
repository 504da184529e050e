#include "app/session/RdpWindowManager.h"
#include "app/session/SessionController.h"

// The program's session controller: the session window's owner.
SessionControllerFactory defaultSessionControllerFactory()
{
    return [](int rdpCode, RemoteConnectInfo* record) -> std::unique_ptr<SessionController> {
        return std::make_unique<RdpWindowManager>(rdpCode, record);
    };
}
