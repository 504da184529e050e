/*
 * Runs the reset of a connection on its own detached thread. It flags the record, raises the probe
 * generation under GLock, reports the start and shuts the record's three sockets. It then polls
 * until no thread item and no running record thread is left, or the checks run out. After that it
 * clears the send flags, ids, selection lists and target under GLock, resets the thread items and
 * reports the finish. The only thing the wait's outcome changes is whether the selection lists are
 * freed or merely unlinked.
 */
#include "engine/reset/ResetThread.h"

#include <sys/socket.h>

#include <cstdio>

#include <winpr/synch.h>

#include "engine/api/CalvoraEvents.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/ClientEvents.h"
#include "engine/core/ConnectionEnd.h"
#include "engine/core/EngineModules.h"
#include "engine/core/PlatformLists.h"
#include "engine/core/RecordText.h"
#include "engine/core/ThreadItems.h"
#include "engine/core/DetachedThread.h"

namespace {

// Wakes the owner of each open socket; the owner closes it.
void shutDownOpenSockets(RdpClientObject* record)
{
    // Each slot is read once, and -1 means no socket, so only open ones are shut down. shutdown
    // wakes a recv or send blocked in the owning thread without closing the descriptor, which
    // stays with that owner.
    for (std::atomic<int32_t>* sock : {&record->GSock, &record->GCldSock, &record->GListenSock}) {
        const int fd = sock->load();
        if (fd != -1) {
            shutdown(fd, SHUT_RDWR);
        }
    }
}

// Both counts must be zero: the thread items registered on the record and the record's running
// threads.
bool threadsGone(RdpClientObject* record)
{
    return threaditm_cnt(record) == 0 && runningRecordThreads(record) == 0;
}

// True when the list is one of the entry lists of the replies.
bool ownedByReplies(const tagCLDPLTADDR_* list, const tagDYNPLTREP_* replies)
{
    // Walks the reply chain through next; a null chain owns no list.
    for (const tagDYNPLTREP_* r = replies; r; r = r->next) {
        if (r->entries == list) {
            return true;
        }
    }
    return false;
}

// Empties the selection lists; frees them only when no thread is left that
// could still be reading them.
void clearSelectionLists(RdpClientObject* record, bool free)
{
    // With free false (the wait timed out), the lists are only unlinked below, so a thread still
    // reading them keeps pointing at live memory; they are kept rather than freed.
    if (free) {
        freePlatformEntries(record->GCldctraddr);
        freePlatformEntries(record->GCldctrTry);
        freeProbeAnswers(record->GCldpltconn);
        // Discovery hands one of its replies' lists on as the platform list.
        if (!ownedByReplies(record->GCldpltaddr, record->GDynpltrep)) {
            // Skipping it keeps the list from being freed twice, once here and once with the
            // replies below.
            freePlatformEntries(record->GCldpltaddr);
        }
        freeDiscoveryReplies(record->GDynpltrep);
    }
    // Pointers and count are cleared in both cases, so the next connection starts with empty
    // selection state.
    record->GCldctraddr = nullptr;
    record->GCldctrTry = nullptr;
    record->GCldpltconn = nullptr;
    record->GCldpltaddr = nullptr;
    record->GDynpltrep = nullptr;
    record->GCldpltCnt = 0;
}

} // namespace

ResetTuning& resetTuning()
{
    static ResetTuning tuning;
    return tuning;
}

// Runs on the thread start_holding starts; it returns 0 whatever the wait found.
int threadproc_toreset(RdpClientObject* record)
{
    record->GToReset.store(1);
    markConnectionEnded(record);
    {
        CriticalSectionGuard guard(record->GLock);
        ++record->GProbeGen;
    }
    // Sent before the sockets are shut down; the application maps this code to StopRdp, which
    // stops the RDP client.
    CalvoraRdpMsgOnCommandCallback(record, CMD_CODE_RESET_STARTED);
    shutDownOpenSockets(record);

    const ResetTuning& tuning = resetTuning();
    int found = -1;
    // Up to waitChecks pauses of waitStepMs each: 60 × 100 ms = 6 s with the defaults. found keeps
    // the index of the first check that saw no thread, so found 0 means they were gone after the
    // first pause.
    for (int i = 0; i < tuning.waitChecks && found < 0; ++i) {
        Sleep(static_cast<DWORD>(tuning.waitStepMs));
        if (threadsGone(record)) {
            found = i;
        }
    }
    if (found >= 0) {
        std::printf("threadproc_toreset|all thread exit, i:%d.\n", found);
    } else {
        std::printf("threadproc_toreset|time-out, %d == i.\n", tuning.waitChecks);
        threaditm_print(record);
    }

    // These flags are cleared even after a time-out, while a late thread may still be running.
    record->GSelectFailed.store(0);
    record->GInSending.store(0);
    record->GInSendingCld.store(0);
    {
        CriticalSectionGuard guard(record->GLock);
        record->GUniqueIdClt = 0;
        record->GUniqueIdCld = 0;
        record->GSendUsrPending = 0;
        // Freeing happens only when found >= 0, that is, when the record's threads had all gone.
        clearSelectionLists(record, found >= 0);
        record->GProbeFailCnt = 0;
        record->GProbeLastErr = 0;
        record->GConnMode.store(0);
        record->GConnType = 0;
        record->GFirstRdpConn = 1;
        copyText(record->GDesSvrIp, "");
        record->GDesPort = 0;
    }
    if (found < 0) {
        std::printf("threadproc_toreset|threads still running: selection lists kept.\n");
    }
    // Thread items are reset after the record state and outside GLock. GToReset is lowered only
    // after that, so the connection's loops stay held until everything is cleared.
    threaditm_reset(record);
    record->GToReset.store(0);
    CalvoraRdpMsgOnCommandCallback(record, CMD_CODE_RESET_FINISHED);
    return 0;
}

int startRdpClientToReset(RdpClientObject* record)
{
    // Already now, so that no loop of the connection takes another turn
    // before the thread runs.
    record->GToReset.store(1);
    markConnectionEnded(record);
    // The thread runs threadproc_toreset on the same record pointer, so the record has to stay
    // valid until that thread reports the finish.
    return start_holding(record, [record] { threadproc_toreset(record); }) ? 0 : 1;
}
