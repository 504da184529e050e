/*
 * Supplies the login presenter with new RdpManager attempts and passes password encoding on to
 * RemoteDesktopManager.
 */
#include "app/session/SessionRdpEntryProvider.h"

#include "app/session/RdpManager.h"
#include "app/session/RemoteDesktopManager.h"

std::unique_ptr<RdpEntry> SessionRdpEntryProvider::createRdpEntry()
{
    return std::make_unique<RdpManager>();
}

std::string SessionRdpEntryProvider::encodePaw(const std::string& password)
{
    return RemoteDesktopManager::encodePaw(password);
}
