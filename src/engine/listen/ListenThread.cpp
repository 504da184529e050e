/*
 * Runs a connection's listen thread, which owns its ListenWork and fills the built-in proxy list.
 * It then picks a platform: discovery through the built-in cloud centres comes first, but only
 * when the record has neither a centre list nor a platform list. After that the best platform is
 * selected. A non-empty GDesSvrIp sends the thread straight to the cloud connection; otherwise it
 * goes to the relay listener. If discovery or selection fails, nothing is started: GSelectFailed
 * is set and the agent loop is woken.
 */
#include "engine/listen/ListenThread.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "build_settings.h"
#include "engine/cloud/CloudConnection.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/EngineModules.h"
#include "engine/core/LoopWake.h"
#include "engine/listen/RelayListener.h"
#include "engine/net/PeerCheck.h"
#include "engine/net/ProxyHop.h"
#include "engine/platform/CloudDiscovery.h"
#include "engine/core/DetachedThread.h"
#include "engine/platform/PlatformSelection.h"

void add_builtin_proxies(RdpClientObject* record)
{
    {
        // Checked first under GLock so the settings are not parsed when a list already exists.
        CriticalSectionGuard guard(record->GLock);
        if (record->GPrxpltaddr) {
            return;
        }
    }
    // atoi yields 0 for a non-numeric setting, and every entry then gets port 0.
    const auto port = static_cast<uint16_t>(std::atoi(QEV_SETTING(QEV_ENGINE_PROXY_PORT).c_str()));
    std::stringstream list(QEV_SETTING(QEV_ENGINE_BUILTIN_PROXIES));
    std::string item;
    tagCLDPLTADDR_* entries = nullptr;
    while (std::getline(list, item, ',')) {
        const size_t eq = item.find('=');
        // Each comma-separated item splits at its first '='. An item without '=' or with nothing
        // on one side is skipped: "a=b" gives an entry for "a" and "b", while "=b" and "a=" give
        // none.
        if (eq == std::string::npos || eq == 0 || eq + 1 == item.size()) {
            continue;
        }
        if (tagCLDPLTADDR_* e = newPlatformEntry(item.substr(0, eq).c_str(), item.substr(eq + 1).c_str(), port)) {
            appendPlatformEntry(&entries, e);
        }
    }
    // The list was built without the lock, so the check is repeated. If another thread stored a
    // list meanwhile, this copy is freed and the stored one kept.
    CriticalSectionGuard guard(record->GLock);
    if (record->GPrxpltaddr) {
        freePlatformEntries(entries);
    } else {
        record->GPrxpltaddr = entries;
    }
}

namespace {

// The agent thread waits for this as for the registration ids.
void note_selection_failed(RdpClientObject* record)
{
    // The flag is stored before the ring, so the woken agent loop sees it.
    record->GSelectFailed.store(1);
    ringLoop(record, RecordLoop::Agent);
}

} // namespace

int threadproc_listen(ListenWork* item)
{
    // Frees the work item on every return path, including the early failure returns.
    const std::unique_ptr<ListenWork> work(item);
    RdpClientObject* record = work->record;
    PrepareCryptTable();
    add_builtin_proxies(record);

    bool needDiscovery;
    std::string firstPlatform;
    {
        CriticalSectionGuard guard(record->GLock);
        // Read together under one lock so the decision and the first address match. The address is
        // copied into a string so it stays valid after the lock is released.
        needDiscovery = !record->GCldctraddr && !record->GCldpltaddr;
        if (record->GCldpltaddr) {
            firstPlatform = record->GCldpltaddr->address;
        }
    }
    if (work->first == 1 && work->second != 0 && !firstPlatform.empty()) {
        SetPrxSrv(record, firstPlatform.c_str());
    }

    if (needDiscovery) {
        add_builtin_cloud_centres(record);
        if (getdynplt(record) != 0) {
            note_selection_failed(record);
            return 0;
        }
    }
    if (get_best_cldplatform(record) != 0) {
        note_selection_failed(record);
        return 0;
    }
    const bool gatewayMode = readRecordTextLocked(record, record->GDesSvrIp)[0] != '\0';
    if (gatewayMode) {
        startCloudConnection(record);
    } else {
        serveRelayListener(record);
    }
    return 0;
}

int startRdpClientListenProc(RdpClientObject* record, int32_t first, int32_t second)
{
    // 0 when the thread was started, 1 when it could not be.
    return start_counted_with(record, &threadproc_listen, first, second, record) ? 0 : 1;
}
