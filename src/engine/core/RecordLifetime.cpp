#include "engine/core/RecordLifetime.h"

#include <malloc.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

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
        if (done())
            return true;
        Sleep(static_cast<DWORD>(tuning.stepMs));
    }
    return done();
}

bool unused(RdpClientObject* record)
{
    return record->GHolds.load() == 0;
}

// From now on no lookup finds the record.
void unlink(RdpClientObject* record)
{
    CriticalSectionGuard guard(g_super_client_lock);
    for (RdpClientObject** link = &g_super_client_link; *link; link = &(*link)->Next) {
        if (*link == record) {
            *link = record->Next;
            record->Next = nullptr;
            return;
        }
    }
}

bool listOfReplies(const tagCLDPLTADDR_* list, const tagDYNPLTREP_* replies)
{
    for (const tagDYNPLTREP_* r = replies; r; r = r->next) {
        if (r->entries == list)
            return true;
    }
    return false;
}

void freeLists(RdpClientObject* record)
{
    freePlatformEntries(record->GCldctraddr);
    freePlatformEntries(record->GCldctrTry);
    freePlatformEntries(record->GPrxpltaddr);
    freeProbeAnswers(record->GCldpltconn);
    // Discovery hands one of its replies' lists on as the platform list.
    if (!listOfReplies(record->GCldpltaddr, record->GDynpltrep))
        freePlatformEntries(record->GCldpltaddr);
    freeDiscoveryReplies(record->GDynpltrep);
    if (tagCLDAPPINFO_* apps = record->GCldappinfoBuf) {
        for (int i = 0; i < record->GCldAppInfoCap; ++i)
            std::free(apps[i].iconData);
        delete[] apps;
    }
    std::free(record->GRcvBuf);
}

// Everything the record owns besides its RDP client, then the record.
void freeRecord(RdpClientObject* record)
{
    forgetRdpSession(record);
    forgetRelayPeers(record);
    forgetRecordThreads(record);
    freeLists(record);
    wipeText(record->DeskPassword);
    wipeText(record->GBufPwd);
    if (record->GStopEvent)
        CloseHandle(record->GStopEvent);
    DeleteCriticalSection(&record->GAgentSendLock);
    DeleteCriticalSection(&record->GLock);
    delete record;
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
    CriticalSectionGuard guard(g_super_client_lock);
    for (RdpClientObject* r = g_super_client_link; r; r = r->Next) {
        if (r->CliIndex == handle) {
            r->GHolds.fetch_add(1);
            record_ = r;
            return;
        }
    }
}

RecordUse::~RecordUse()
{
    if (record_)
        record_->GHolds.fetch_sub(1);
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
    unlink(record);
    // A call may have found the record just before it was unlinked.
    if (!waitFor([record] { return unused(record); })) {
        std::printf("calvora.rdp\nreleaseRdpClient|%lld still in use after unlinking: kept.\n", handle);
        return false;
    }
    // Stops a client thread still waiting for its stop and frees the client.
    toStopRdp(record);
    if (record->GClientThread) {
        std::printf("calvora.rdp\nreleaseRdpClient|%lld client thread did not end: kept.\n", handle);
        return false;
    }
    // The client thread's last callbacks may have started a thread of the
    // record (a log-off on the connection's error); it holds the record.
    if (!waitFor([record] { return unused(record); })) {
        std::printf("calvora.rdp\nreleaseRdpClient|%lld still in use after its client stopped: kept.\n", handle);
        return false;
    }
    freeRecord(record);
    returnFreedMemory();
    std::printf("calvora.rdp\nreleaseRdpClient|%lld released.\n", handle);
    return true;
}

int releaseRdpClient(int64_t handle)
{
    RdpClientObject* record = nullptr;
    {
        RecordUse use(handle);
        if (!use)
            return -1;
        if (use->GReleasing.exchange(1) == 1)
            return 0;
        record = use;
    }
    // Runs on a thread of its own, which does not hold the record it frees.
    if (!start_detached([record] { releaseRdpClientObject(record); })) {
        record->GReleasing.store(0);
        return -1;
    }
    return 1;
}
