/*
 * Keeps the record's table of MAX_THREADITM (64) handle-and-name slots, where a null handle marks
 * a free slot; every function holds GLock for its whole walk, so add, delete and count never see a
 * slot half written.
 */
#include "engine/core/ThreadItems.h"

#include <cstdio>
#include <cstring>

#include "engine/core/CalvoraRdp.h"
#include "engine/core/RecordText.h"

void threaditm_reset(RdpClientObject* record)
{
    CriticalSectionGuard guard(record->GLock);
    std::memset(record->GThreadItm, 0, sizeof(record->GThreadItm));
}

// Takes the lowest free slot; the handle is not looked up first, so adding it twice fills two
// slots.
int threaditm_add(RdpClientObject* record, void* handle, const char* name)
{
    CriticalSectionGuard guard(record->GLock);
    for (tagTHREADITM_& item : record->GThreadItm) {
        if (!item.handle) {
            item.handle = handle;
            // A name longer than 63 bytes is cut so that the slot stays terminated.
            copyText(item.name, name);
            return 0;
        }
    }
    std::printf("threaditm_add|fail, MAX_THREADITM == i.\n");
    return 1;
}

int threaditm_del(RdpClientObject* record, void* handle)
{
    CriticalSectionGuard guard(record->GLock);
    for (tagTHREADITM_& item : record->GThreadItm) {
        // A null handle never matches, so deleting null returns 1 rather than clearing a free
        // slot.
        if (handle && item.handle == handle) {
            item.handle = nullptr;
            copyText(item.name, "");
            return 0;
        }
    }
    return 1;
}

int threaditm_cnt(RdpClientObject* record)
{
    CriticalSectionGuard guard(record->GLock);
    int count = 0;
    for (const tagTHREADITM_& item : record->GThreadItm) {
        count += item.handle ? 1 : 0;
    }
    return count;
}

// Nothing in the engine enters threads into the table, so walking it is all
// there is to do.
void threaditm_print(RdpClientObject* record)
{
    CriticalSectionGuard guard(record->GLock);
}

void threaditm_terminate(RdpClientObject* record)
{
    CriticalSectionGuard guard(record->GLock);
}
