#include "engine/core/RecordLifetime.h"

#include <malloc.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <winpr/synch.h>

#include "engine/core/CalvoraRdp.h"
#include "engine/core/ConnectionEnd.h"
#include "engine/core/EngineModules.h"
#include "engine/core/PlatformLists.h"
#include "engine/core/RecordText.h"
#include "engine/core/DetachedThread.h"

namespace {

// True once `done` holds, checked every step for at most waitMs.
template <typename Done>
bool waitFor(Done done)
{
    const ReleaseTuning& tuning = releaseTuning();
    for (int waited = 0; waited < tuning.waitMs; waited += tuning.stepMs) {
        if (done()) {
            return true;
        }
        Sleep(static_cast<DWORD>(tuning.stepMs));
    }
    return done();
}

bool unused(RdpClientObject* record)
{
    return record->GHolds.load() == 0;
}

// Shuts lookups of the record out (they wait, see RecordUse) when nothing
// uses it at that moment: true then, and the caller frees its parts before
// it lets lookups in again. Checked after the gate is shut, under the list
// lock that a lookup takes its hold under, so no hold slips in between.
bool shutWhenUnused(RdpClientObject* record)
{
    return waitFor([record] {
        {
            CriticalSectionGuard guard(g_super_client_lock);
            record->GClosed.store(kRecordClosing);
        }
        if (unused(record)) {
            return true;
        }
        record->GClosed.store(kRecordOpen);
        return false;
    });
}

bool listOfReplies(const tagCLDPLTADDR_* list, const tagDYNPLTREP_* replies)
{
    for (const tagDYNPLTREP_* r = replies; r; r = r->next) {
        if (r->entries == list) {
            return true;
        }
    }
    return false;
}

// The lists and tables the connection allocated; the record is left as a
// new one is before its connection starts them.
void freeLists(RdpClientObject* record)
{
    CriticalSectionGuard guard(record->GLock);
    freePlatformEntries(record->GCldctraddr);
    freePlatformEntries(record->GCldctrTry);
    freePlatformEntries(record->GPrxpltaddr);
    freeProbeAnswers(record->GCldpltconn);
    // Discovery hands one of its replies' lists on as the platform list.
    if (!listOfReplies(record->GCldpltaddr, record->GDynpltrep)) {
        freePlatformEntries(record->GCldpltaddr);
    }
    freeDiscoveryReplies(record->GDynpltrep);
    record->GCldctraddr = nullptr;
    record->GCldctrTry = nullptr;
    record->GPrxpltaddr = nullptr;
    record->GCldpltconn = nullptr;
    record->GCldpltaddr = nullptr;
    record->GDynpltrep = nullptr;
    if (tagCLDAPPINFO_* apps = record->GCldappinfoBuf) {
        for (int i = 0; i < record->GCldAppInfoCap; ++i) {
            std::free(apps[i].iconData);
        }
        delete[] apps;
    }
    record->GCldappinfoBuf = nullptr;
    record->GCldAppInfoCap = 0;
    record->GCldAppInfoLen = 0;
    std::free(record->GRcvBuf);
    record->GRcvBuf = nullptr;
    record->GRcvBufSize = 0;
}

// Everything the record owns besides its RDP client (stopped before) and
// its own fixed fields, which stay to answer lookups.
void freeConnectionParts(RdpClientObject* record)
{
    forgetRdpSession(record);
    forgetRelayPeers(record);
    forgetRecordThreads(record);
    freeLists(record);
    wipeRdpClientSecrets(record);
    if (record->GStopEvent) {
        CloseHandle(record->GStopEvent);
        record->GStopEvent = nullptr;
    }
}

// A client's memory (frame buffers, codecs, channels) was allocated by the
// connection's own threads, in the allocator's arenas of those threads; once
// freed there it stays with the process unless the allocator is told to give
// it back, and the next session's threads draw on other arenas.
void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

ReleaseTuning& releaseTuning()
{
    static ReleaseTuning tuning;
    return tuning;
}

RecordHold::RecordHold(RdpClientObject* record) : record_(record)
{
    record_->GHolds.fetch_add(1);
}

RecordHold::~RecordHold()
{
    record_->GHolds.fetch_sub(1);
}

RecordUse::RecordUse(int64_t handle) : record_(nullptr)
{
    initGlobalLocks();
    for (;;) {
        {
            CriticalSectionGuard guard(g_super_client_lock);
            RdpClientObject* r = g_super_client_link;
            while (r && r->CliIndex != handle) {
                r = r->Next;
            }
            if (!r) {
                return;
            }
            if (r->GClosed.load() != kRecordClosing) {
                r->GHolds.fetch_add(1);
                record_ = r;
                return;
            }
        }
        // Its connection's parts are being freed, which takes a few ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

RecordUse::~RecordUse()
{
    if (record_) {
        record_->GHolds.fetch_sub(1);
    }
}

bool releaseRdpClientObject(RdpClientObject* record)
{
    const long long handle = static_cast<long long>(record->CliIndex);
    // The connection's threads end with it (the log-off or reset that the
    // caller asked for); the calls of the application come and go.
    if (!waitFor([record] { return unused(record); })) {
        std::printf("calvora.rdp\nreleaseRdpClient|%lld still in use: kept.\n", handle);
        return false;
    }
    // Stops a client thread still waiting for its stop and frees the client.
    toStopRdp(record);
    if (releaseWaitsForClientThread(record)) {
        std::printf("calvora.rdp\nreleaseRdpClient|%lld client thread did not end: released when it ends.\n", handle);
        return false;
    }
    // The client thread's last callbacks may have started a thread of the
    // record (a log-off on the connection's error); it holds the record.
    if (!shutWhenUnused(record)) {
        std::printf("calvora.rdp\nreleaseRdpClient|%lld still in use after its client stopped: kept.\n", handle);
        return false;
    }
    freeConnectionParts(record);
    record->GClosed.store(kRecordClosed);
    returnFreedMemory();
    std::printf("calvora.rdp\nreleaseRdpClient|%lld released.\n", handle);
    return true;
}

bool rdpClientClosed(const RdpClientObject* record)
{
    return record->GClosed.load() == kRecordClosed;
}

int releaseRdpClient(int64_t handle)
{
    RdpClientObject* record = nullptr;
    {
        RecordUse use(handle);
        if (!use) {
            return -1;
        }
        if (use->GReleasing.exchange(1) == 1) {
            return 0;
        }
        record = use;
    }
    // Runs on a thread of its own, which does not hold the record it frees.
    if (!start_detached([record] { releaseRdpClientObject(record); })) {
        record->GReleasing.store(0);
        return -1;
    }
    return 1;
}
