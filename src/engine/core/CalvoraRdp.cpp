/*
 * Keeps the process-wide list of connection records and its locks, creates each record with its
 * RDP client context, and supplies the accessors that the exported interface forwards to. A new
 * record gets its own GLock and GAgentSendLock and the next handle from g_super_index. Once fully
 * built, it is appended to g_super_client_link under g_super_client_lock, and lookups walk that
 * list under the same lock by handle, context or settings. Text fields are written and copied
 * under the record's GLock. A log-off is claimed with one atomic exchange. Sockets owned by other
 * threads are closed by shutting them down and waiting for their owners to mark them -1.
 */
#include "engine/core/CalvoraRdp.h"

#include <sys/socket.h>

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <new>

#include <freerdp/client.h>
#include <freerdp/freerdp.h>
#include <winpr/synch.h>

#include "engine/core/ClientEvents.h"
#include "engine/core/EngineModules.h"
#include "engine/core/RecordText.h"

namespace {
// The spin count for every critical section initialised in this file.
constexpr DWORD kSpinCount = 4000;
constexpr int kContextSize = 1024;
// 50 checks at 100 ms each bound shutdownSocketsAndWait at about five seconds.
constexpr int kSocketWaitChecks = 50;
constexpr DWORD kSocketWaitStepMs = 100;

// Guards the one-time creation of the three global locks, so initGlobalLocks can be called from
// any entry point and any thread.
std::once_flag g_locks_once;
} // namespace

RdpClientObject* g_super_client_link = nullptr;
CRITICAL_SECTION g_super_client_lock;
CRITICAL_SECTION g_client_free_lock;
CRITICAL_SECTION g_synclock_upd;
// Starts at 1 and is pre-incremented, so the first handle is 2. The shown code only ever
// increments it.
std::atomic<int32_t> g_super_index{1};
std::atomic<int32_t> g_cur_screenw{0};
std::atomic<int32_t> g_cur_screenh{0};
std::atomic<RdpClientEventCallback> pRdpCliEventCallback{nullptr};

void initGlobalLocks()
{
    std::call_once(g_locks_once, [] {
        InitializeCriticalSectionAndSpinCount(&g_super_client_lock, kSpinCount);
        InitializeCriticalSectionAndSpinCount(&g_client_free_lock, kSpinCount);
        InitializeCriticalSectionAndSpinCount(&g_synclock_upd, kSpinCount);
    });
}

int64_t createNewRdpClientSetting()
{
    // Called here so the list lock exists even when apiOnInitLib was never called.
    initGlobalLocks();
    auto* record = new (std::nothrow) RdpClientObject{};
    if (!record) {
        return -1;
    }
    record->GFirstRdpConn = 1;
    // The increment is atomic, so concurrent creations get distinct handles.
    record->CliIndex = ++g_super_index;
    // -1 marks each socket as closed, the value shutdownSocketsAndWait waits for.
    record->GSock = -1;
    record->GCldSock = -1;
    record->GListenSock = -1;
    record->GGatewayRet = -1;
    // Takes the screen size last set through the API, as of this creation.
    record->DesktopWidth = g_cur_screenw.load();
    record->DesktopHeight = g_cur_screenh.load();
    InitializeCriticalSectionAndSpinCount(&record->GLock, kSpinCount);
    InitializeCriticalSectionAndSpinCount(&record->GAgentSendLock, kSpinCount);

    rdpContext* context = CreateContextV2(record, kContextSize);
    // The record is not yet listed, so it is freed here along with both of its locks, and no
    // handle is handed out.
    if (!context) {
        std::printf("calvora.rdp\ncreateNewRdpClientSetting|no RDP client context, handle %" PRId64 " dropped.\n",
                    record->CliIndex);
        DeleteCriticalSection(&record->GAgentSendLock);
        DeleteCriticalSection(&record->GLock);
        delete record;
        return -1;
    }
    record->ContextPtr = context;
    // A manual-reset event, created unsignalled.
    record->GStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ParseCommandLineArgumentsV2(context);
    record->RdpResultCallback = OnRdpResultCallback;

    // The record is linked only once it is complete, so a lookup never finds a partly built
    // record.
    CriticalSectionGuard guard(g_super_client_lock);
    // Appended at the tail, which keeps creation order for findRecord. Each append walks the whole
    // list.
    RdpClientObject** tail = &g_super_client_link;
    while (*tail) {
        tail = &(*tail)->Next;
    }
    *tail = record;
    return record->CliIndex;
}

namespace {

// The first record, in creation order, that `matches`; walked under the
// list lock, which nothing holds while calling out.
template <typename Match>
RdpClientObject* findRecord(Match matches)
{
    initGlobalLocks();
    CriticalSectionGuard guard(g_super_client_lock);
    // The pointer is returned after the list lock is dropped. From then on it is kept valid only
    // by whatever holds the record.
    for (RdpClientObject* r = g_super_client_link; r; r = r->Next) {
        if (matches(r)) {
            return r;
        }
    }
    return nullptr;
}

} // namespace

RdpClientObject* get_rdp_client_by_index(int64_t handle)
{
    return findRecord([handle](RdpClientObject* r) { return r->CliIndex == handle; });
}

RdpClientObject* getRdpClientObject(int64_t handle)
{
    return get_rdp_client_by_index(handle);
}

RdpClientObject* getRdpClientObjectByContext(const rdpContext* context)
{
    if (!context) {
        return nullptr;
    }
    return findRecord([context](RdpClientObject* r) { return r->ContextPtr.load() == context; });
}

RdpClientObject* getRdpClientObjectBySettings(const rdpSettings* settings)
{
    if (!settings) {
        return nullptr;
    }
    return findRecord([settings](RdpClientObject* r) {
        // ContextPtr is loaded once per record, so a record without a context is skipped rather
        // than dereferenced.
        rdpContext* context = r->ContextPtr.load();
        return context && context->settings == settings;
    });
}

std::string readRecordTextLocked(RdpClientObject* record, const char* field)
{
    // The text is copied up to its terminating NUL while GLock is held, and the returned string
    // remains usable after the lock is released.
    CriticalSectionGuard guard(record->GLock);
    return std::string(field);
}

void writeRecordTextLocked(RdpClientObject* record, char* field, size_t capacity, const char* text)
{
    CriticalSectionGuard guard(record->GLock);
    copyText(field, capacity, text);
}

int getRdpClientGToReset(RdpClientObject* record)
{
    return record->GToReset.load();
}
int getRdpClientGToExit(RdpClientObject* record)
{
    return record->GToExit.load();
}
int getRdpClientGToLogoff(RdpClientObject* record)
{
    return record->GToLogoff.load();
}
void setRdpClientGToLogoff(RdpClientObject* record, int value)
{
    record->GToLogoff.store(value);
}

bool claimRdpClientLogoff(RdpClientObject* record)
{
    // exchange returns the previous value. Anything but 1 means this caller made the claim.
    // Example: of two callers, the first sees 0 and wins, and the second sees 1 and gets false.
    return record->GToLogoff.exchange(1) != 1;
}

void giveBackRdpClientLogoff(RdpClientObject* record)
{
    // Stores 0 whatever the current value is.
    record->GToLogoff.store(0);
}

int getRdpClientGConnType(RdpClientObject* record)
{
    return record->GConnType;
}
int getRdpClientGCldAppInfoLen(RdpClientObject* record)
{
    return record->GCldAppInfoLen;
}
tagCLDAPPINFO_* getRdpClientGCldAppInfoBuf(RdpClientObject* record)
{
    return record->GCldappinfoBuf;
}
int getRdpClientGLoginStatus(RdpClientObject* record)
{
    return record->GLoginStatus.load();
}

#define RECORD_TEXT_SETTER(Field)                                                                                      \
    void setRdpClient##Field(RdpClientObject* record, const char* text)                                                \
    {                                                                                                                  \
        writeRecordTextLocked(record, record->Field, sizeof(record->Field), text);                                     \
    }

RECORD_TEXT_SETTER(BufSerialNumber)
RECORD_TEXT_SETTER(PrivateServerId)
RECORD_TEXT_SETTER(BufAuthcode)
RECORD_TEXT_SETTER(GBufUsr)
RECORD_TEXT_SETTER(GBufPwd)
RECORD_TEXT_SETTER(BufUniqueCldgp)
RECORD_TEXT_SETTER(SharedDiskPath)
RECORD_TEXT_SETTER(DeviceHostName)
RECORD_TEXT_SETTER(DeviceInfo)
RECORD_TEXT_SETTER(DeskSign)
RECORD_TEXT_SETTER(DeskTime)
RECORD_TEXT_SETTER(DeskUserId)
RECORD_TEXT_SETTER(DeskConnId)
RECORD_TEXT_SETTER(DeskRand)
RECORD_TEXT_SETTER(DeskPassword)
RECORD_TEXT_SETTER(BufOutKey)
RECORD_TEXT_SETTER(BufWebSrv)
RECORD_TEXT_SETTER(BufUsrName)
RECORD_TEXT_SETTER(BufPrdUsrId)
RECORD_TEXT_SETTER(BufUsrId)

#undef RECORD_TEXT_SETTER

void setRdpClientBtnSender(RdpClientObject* record, int value)
{
    record->BtnSender = value;
}
void setRdpClientGClnttype(RdpClientObject* record, int value)
{
    record->GClnttype = value;
}
void setRdpClientGCloudmode(RdpClientObject* record, int value)
{
    record->GCloudmode = value;
}
void setRdpClientGConnMode(RdpClientObject* record, int value)
{
    record->GConnMode.store(value);
}
void setRdpClientDeskMode(RdpClientObject* record, int value)
{
    record->DeskMode = value;
}

void setRdpClientClientWidthAndHeight(RdpClientObject* record, int width, int height)
{
    record->ClientWidth.store(width);
    record->ClientHeight.store(height);
}

bool setRdpClientGCldpltaddr(RdpClientObject* record, const char* address, int port)
{
    // The entry is built before GLock is taken, so the allocation runs outside the lock. The port
    // is truncated to 16 bits; for example, 70000 becomes 4464.
    tagCLDPLTADDR_* entry = newPlatformEntry(kDynamicEntryName, address, static_cast<uint16_t>(port));
    if (!entry) {
        return false;
    }
    tagCLDPLTADDR_* old = nullptr;
    {
        CriticalSectionGuard guard(record->GLock);
        old = record->GCldpltaddr;
        record->GCldpltaddr = entry;
    }
    // The old list is freed only after the lock is released and the new entry is in place.
    freePlatformEntries(old);
    return true;
}

void wipeRdpClientDeskPassword(RdpClientObject* record)
{
    CriticalSectionGuard guard(record->GLock);
    wipeText(record->DeskPassword);
}

void wipeRdpClientSecrets(RdpClientObject* record)
{
    CriticalSectionGuard guard(record->GLock);
    wipeText(record->DeskPassword);
    wipeText(record->GBufPwd);
}

void setRdpClientStartDefaultApp(RdpClientObject* record, int64_t idle)
{
    tagCLDAPPINFO_* apps = record->GCldappinfoBuf;
    if (!apps) {
        return;
    }
    // The loop is bounded by both length and capacity. Every entry with flag 1 is started, in list
    // order, so several defaults start several applications.
    for (int i = 0; i < record->GCldAppInfoLen && i < record->GCldAppInfoCap; ++i) {
        if (apps[i].defaultFlag == 1) {
            StartupApp(record, 0, apps[i].name, apps[i].path, apps[i].startParam, "", 1, 1, 0, idle);
        }
    }
}

bool setRdpClientStartAppByIndex(RdpClientObject* record, int index, int64_t idle)
{
    tagCLDAPPINFO_* apps = record->GCldappinfoBuf;
    // A negative index, or one at or past the length or the capacity, gives false. Example: with
    // length 5, index 5 is refused.
    if (!apps || index < 0 || index >= record->GCldAppInfoLen || index >= record->GCldAppInfoCap) {
        return false;
    }
    StartupApp(record, 0, apps[index].name, apps[index].path, apps[index].startParam, "", 1, 1, 0, idle);
    return true;
}

void shutdownSocketsAndWait(std::initializer_list<std::atomic<int32_t>*> sockets)
{
    bool anyOpen = false;
    for (std::atomic<int32_t>* sock : sockets) {
        // Only descriptors other than -1 are shut down. The descriptor itself stays open for its
        // owner to close.
        const int fd = sock->load();
        if (fd != -1) {
            shutdown(fd, SHUT_RDWR);
            anyOpen = true;
        }
    }
    // When every socket is already -1, this returns at once without sleeping.
    if (!anyOpen) {
        return;
    }
    auto allClosed = [&sockets] {
        for (std::atomic<int32_t>* sock : sockets) {
            if (sock->load() != -1) {
                return false;
            }
        }
        return true;
    };
    // The check runs before each sleep. The function returns as soon as all sockets read -1, or
    // after 50 sleeps even if some are still open.
    for (int i = 0; i < kSocketWaitChecks && !allClosed(); ++i) {
        Sleep(kSocketWaitStepMs);
    }
}
