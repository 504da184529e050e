/*
 * Keeps one session per record in a process-wide map under a mutex, and the relay socket folder in
 * a string under another mutex.
 */
#include "engine/rdp/RdpSession.h"

#include <unistd.h>

#include <cstdlib>
#include <map>

namespace rdp {
namespace {

std::mutex g_sessionsMutex;
std::map<const RdpClientObject*, std::unique_ptr<RdpSession>>& sessions()
{
    static auto* map = new std::map<const RdpClientObject*, std::unique_ptr<RdpSession>>();
    return *map;
}

std::mutex g_folderMutex;
std::string g_relayFolder;

} // namespace

RdpSession& sessionOf(RdpClientObject* record)
{
    std::lock_guard<std::mutex> lock(g_sessionsMutex);
    // A new record gets an empty slot, which is filled below; the session is held on the heap, so
    // the returned reference outlives the lock.
    auto& slot = sessions()[record];
    if (!slot)
        slot = std::make_unique<RdpSession>(record);
    return *slot;
}

void setUpstreamConnector(RdpClientObject* record, UpstreamConnector connector)
{
    sessionOf(record).connector = std::move(connector);
}

void setRelaySocketFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_relayFolder = folder;
}

std::string relaySocketFolder()
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    if (!g_relayFolder.empty())
        return g_relayFolder;
    const char* home = std::getenv("HOME");
    // Order of choice: the folder set by setRelaySocketFolder, then one under an absolute HOME,
    // then a /tmp folder named by the effective user id.
    if (home && home[0] == '/')
        return std::string(home) + "/.QevremoteDesk/.rdp";
    return "/tmp/qev-rdp-" + std::to_string(::geteuid());
}

} // namespace rdp
