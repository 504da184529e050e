/*
 * Maps each record to its RdpSession under g_sessionsMutex: sessionOf makes one on first use and
 * forgetRdpSession removes it. The relay socket folder is the one set explicitly, or else the
 * choice a single RelaySocketFolder makes from XDG_RUNTIME_DIR on each call.
 */
#include "engine/rdp/session/RdpSession.h"

#include <cstdlib>
#include <map>

#include "engine/core/EngineModules.h"
#include "engine/rdp/transport/RelaySocketFolder.h"

namespace rdp {
namespace {

std::mutex g_sessionsMutex;
std::map<const RdpClientObject*, std::unique_ptr<RdpSession>>& sessions()
{
    // Never deleted, so static destruction never tears the map down.
    static auto* map = new std::map<const RdpClientObject*, std::unique_ptr<RdpSession>>();
    return *map;
}

std::mutex g_folderMutex;
std::string g_relayFolder;

} // namespace

RdpSession& sessionOf(RdpClientObject* record)
{
    std::lock_guard<std::mutex> lock(g_sessionsMutex);
    // An unknown record gets an empty slot, which is filled here; std::map keeps the returned
    // reference valid after the lock is left, until the record is forgotten.
    auto& slot = sessions()[record];
    if (!slot) {
        slot = std::make_unique<RdpSession>(record);
    }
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
    {
        std::lock_guard<std::mutex> lock(g_folderMutex);
        if (!g_relayFolder.empty()) {
            return g_relayFolder;
        }
    }
    static auto* folders = new RelaySocketFolder();
    return folders->choose(std::getenv("XDG_RUNTIME_DIR"));
}

} // namespace rdp

void forgetRdpSession(RdpClientObject* record)
{
    std::unique_ptr<rdp::RdpSession> session;
    {
        std::lock_guard<std::mutex> lock(rdp::g_sessionsMutex);
        auto found = rdp::sessions().find(record);
        if (found == rdp::sessions().end()) {
            // A record never seen, or one already forgotten, is left alone.
            return;
        }
        session = std::move(found->second);
        rdp::sessions().erase(found);
    }
    // Its relay has stopped and its frame buffers are gone (toStopRdp);
    // whatever is left goes outside the map's lock.
}
