// The exported interface: every function looks its record up by handle and
// forwards to the record accessors or to the module that does the work.
#include "engine/api/CalvoraApi.h"

#include <sys/resource.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include <freerdp/codec/color.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>

#include "engine/core/CalvoraRdp.h"
#include "engine/core/DetachedThread.h"
#include "engine/core/EngineModules.h"
#include "engine/core/RecordLifetime.h"

namespace {

// The target for both the soft and the hard open-file limit.
constexpr rlim_t kOpenFileLimit = 10240;

// Raises the open-file limit to 10240 when it is lower. When the hard limit
// is below 10240 and may not be raised, the soft limit is lifted to the hard
// limit instead, so it does not stay at a low default.
void raiseOpenFileLimit()
{
    struct rlimit limit = {};
    // Nothing changes when the limits cannot be read or the soft limit is already above 10240. At
    // exactly 10240 the code goes on and sets both limits to 10240.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur > kOpenFileLimit) {
        return;
    }
    // The hard limit is saved before `limit` is overwritten, because the fallback below needs it.
    const rlim_t hard = limit.rlim_max;
    limit.rlim_cur = kOpenFileLimit;
    limit.rlim_max = kOpenFileLimit;
    // The fallback runs only when setrlimit failed with EPERM and the old hard limit is finite.
    // Example: soft 256 and hard 4096 make the 10240 request fail with EPERM, so both limits
    // become 4096. Any other errno, or an infinite hard limit, leaves the limits as read.
    if (setrlimit(RLIMIT_NOFILE, &limit) == 0 || errno != EPERM || hard == RLIM_INFINITY) {
        return;
    }
    limit.rlim_cur = hard;
    limit.rlim_max = hard;
    // The result is not checked; if this also fails, the limits stay as they were read.
    setrlimit(RLIMIT_NOFILE, &limit);
}

// Looks the record up and applies `f` to it, holding it meanwhile; -1 for
// an unregistered handle.
template <typename F>
int withRecord(int64_t handle, F f)
{
    // Testing the RecordUse tells whether the handle is registered. The record stays held until
    // the function returns, so it outlives `f`.
    RecordUse record(handle);
    if (!record) {
        return -1;
    }
    // `f` receives the record as RdpClientObject*. Its own result is discarded, so every
    // registered handle yields 1.
    f(record);
    return 1;
}

// As withRecord for what would start a thread or allocate for the
// connection: a released record has no connection left, so nothing is done
// and 0 returned.
template <typename F>
int withOpenRecord(int64_t handle, F f)
{
    RecordUse record(handle);
    if (!record) {
        return -1;
    }
    // This is checked within the same hold as the lookup, so callers can tell 0 (record closed)
    // from -1 (no such handle).
    if (rdpClientClosed(record)) {
        return 0;
    }
    f(record);
    return 1;
}

// The RDP client context of a record in use, or null.
rdpContext* contextOf(const RecordUse& record)
{
    // An empty RecordUse gives null just as a missing context does, so each caller needs only one
    // null test.
    return record ? record->ContextPtr.load() : nullptr;
}

} // namespace

extern "C" {

int apiOnInitLib(void)
{
    // First: it sets environment variables, safe only before other threads
    // run, and must come before any log line.
    configureRdpLogFileOnce();
    // The limit is process-wide, so it covers the sockets of every record created afterwards.
    raiseOpenFileLimit();
    // initGlobalLocks runs its body only once. Later calls from record creation or the frame
    // functions do nothing more.
    initGlobalLocks();
    return 1;
}

RdpClientEventCallback apiSetRdpClientEventCallback(RdpClientEventCallback callback)
{
    // One callback serves all records. The atomic store lets other threads load it while it is
    // being replaced. The function returns the value passed in, not the previous callback.
    pRdpCliEventCallback.store(callback);
    return callback;
}

int apiSetCurScreenWidth(int width)
{
    // This is read only when a record is created, where it is copied into DesktopWidth. Records
    // created earlier keep their old width.
    g_cur_screenw.store(width);
    return 1;
}

int apiSetCurScreenHeight(int height)
{
    // Like the width, this is copied into DesktopHeight only at record creation.
    g_cur_screenh.store(height);
    return 1;
}

int64_t apiCreateNewRdpClientSettingById(void)
{
    // Returns the new handle, or -1 when allocation or context creation fails.
    return createNewRdpClientSetting();
}

RdpClientObject* apiGetRdpClientObject(int64_t handle)
{
    // No RecordUse is taken here. The pointer is returned unheld and is valid only as long as the
    // header's rule for getRdpClientObject allows.
    return getRdpClientObject(handle);
}

int apiGetRdpClientConnStatus(int64_t handle)
{
    RecordUse record(handle);
    // -1 for an unknown handle; otherwise the atomic status as stored.
    return record ? record->ConnStatus.load() : -1;
}

// Each expansion defines apiSetRdpClient<Field>(handle, text). It returns -1 for an unknown handle
// and 1 otherwise, and stores the text through setRdpClient<Field>, which writes it under the
// record's GLock.
#define API_TEXT_SETTER(Field)                                                                                         \
    int apiSetRdpClient##Field(int64_t handle, const char* text)                                                       \
    {                                                                                                                  \
        return withRecord(handle, [&](RdpClientObject* r) { setRdpClient##Field(r, text); });                          \
    }
// This is the integer counterpart, with the same return codes. The value goes through a setter
// that takes no lock.
#define API_INT_SETTER(Field)                                                                                          \
    int apiSetRdpClient##Field(int64_t handle, int value)                                                              \
    {                                                                                                                  \
        return withRecord(handle, [&](RdpClientObject* r) { setRdpClient##Field(r, value); });                         \
    }

// Twenty text fields and five integer fields get exported setters here. Each name needs a matching
// setRdpClient<Field> with the same parameter type.
API_TEXT_SETTER(BufSerialNumber)
API_TEXT_SETTER(PrivateServerId)
API_TEXT_SETTER(BufAuthcode)
API_TEXT_SETTER(GBufUsr)
API_TEXT_SETTER(GBufPwd)
API_TEXT_SETTER(BufUniqueCldgp)
API_TEXT_SETTER(SharedDiskPath)
API_TEXT_SETTER(DeviceHostName)
API_TEXT_SETTER(DeviceInfo)
API_TEXT_SETTER(DeskSign)
API_TEXT_SETTER(DeskTime)
API_TEXT_SETTER(DeskUserId)
API_TEXT_SETTER(DeskConnId)
API_TEXT_SETTER(DeskRand)
API_TEXT_SETTER(DeskPassword)
API_TEXT_SETTER(BufOutKey)
API_TEXT_SETTER(BufWebSrv)
API_TEXT_SETTER(BufUsrName)
API_TEXT_SETTER(BufPrdUsrId)
API_TEXT_SETTER(BufUsrId)
API_INT_SETTER(BtnSender)
API_INT_SETTER(GClnttype)
API_INT_SETTER(GCloudmode)
API_INT_SETTER(GConnMode)
API_INT_SETTER(DeskMode)

#undef API_TEXT_SETTER
#undef API_INT_SETTER

int apiSetRdpClientGCldpltaddr(int64_t handle, const char* address, int port)
{
    RecordUse record(handle);
    if (!record) {
        return -1;
    }
    // The setter allocates a new platform entry, so a closed record is refused with 0, as
    // withOpenRecord would. A return of 0 also covers a failed allocation.
    if (rdpClientClosed(record)) {
        return 0;
    }
    return setRdpClientGCldpltaddr(record, address, port) ? 1 : 0;
}

int apiSetRdpClientClientWidthAndHeight(int64_t handle, int width, int height)
{
    return withRecord(handle, [&](RdpClientObject* r) { setRdpClientClientWidthAndHeight(r, width, height); });
}

int apiGetRdpClientGCloudmode(int64_t handle)
{
    RecordUse record(handle);
    return record ? record->GCloudmode : -1;
}

int apiGetRdpClientGConnType(int64_t handle)
{
    RecordUse record(handle);
    return record ? getRdpClientGConnType(record) : -1;
}

int apiGetRdpClientGClnttype(int64_t handle)
{
    RecordUse record(handle);
    if (!record) {
        return -1;
    }
    // The stored client type is reported only while GSock holds a positive descriptor. With -1 or
    // 0 in GSock the answer is 0.
    return record->GSock.load() > 0 ? record->GClnttype : 0;
}

int apiGetRdpClientGSock(int64_t handle)
{
    RecordUse record(handle);
    return record ? record->GSock.load() : -1;
}

int apiGetRdpClientGLoginStatus(int64_t handle)
{
    RecordUse record(handle);
    return record ? getRdpClientGLoginStatus(record) : -1;
}

int apiGetRdpClientGCldAppInfoLen(int64_t handle)
{
    RecordUse record(handle);
    return record ? getRdpClientGCldAppInfoLen(record) : -1;
}

tagCLDAPPINFO_* apiGetRdpClientGCldappinfoBuf(int64_t handle)
{
    RecordUse record(handle);
    return record ? getRdpClientGCldAppInfoBuf(record) : nullptr;
}

int apiGetRdpClientTaskNum(int64_t handle)
{
    RecordUse record(handle);
    if (!record) {
        return -1;
    }
    // TaskNum is read under GLock, the same lock the copy and lookup functions below hold while
    // reading it.
    CriticalSectionGuard guard(record->GLock);
    return record->TaskNum;
}

tagTaskBar_* apiGetRdpClientTaskBuf(int64_t handle)
{
    RecordUse record(handle);
    return record ? record->TaskList : nullptr;
}

int apiCopyRdpClientAppList(int64_t handle, tagCLDAPPINFO_* out, int capacity)
{
    RecordUse record(handle);
    if (!record) {
        return -1;
    }
    CriticalSectionGuard guard(record->GLock);
    // The count is bounded in three steps: 0 without a buffer, then the buffer capacity, then the
    // caller's capacity. Example: length 40 with caller capacity 16 copies 16 entries.
    int count = record->GCldappinfoBuf ? record->GCldAppInfoLen : 0;
    if (count > record->GCldAppInfoCap) {
        count = record->GCldAppInfoCap;
    }
    if (count > capacity) {
        count = capacity;
    }
    // A null `out`, a zero or negative capacity, or an empty list returns 0 without copying.
    if (count <= 0 || !out) {
        return 0;
    }
    // The copy is made while GLock is still held, so the caller gets entries and a count taken
    // together.
    std::memcpy(out, record->GCldappinfoBuf, sizeof(tagCLDAPPINFO_) * static_cast<size_t>(count));
    return count;
}

int apiCopyRdpClientTaskList(int64_t handle, tagTaskBar_* out, int capacity)
{
    RecordUse record(handle);
    if (!record) {
        return -1;
    }
    CriticalSectionGuard guard(record->GLock);
    int count = record->TaskNum;
    // TaskList holds at most TASKBAR_MAX entries, so a larger TaskNum is cut to that first.
    // Example: TaskNum TASKBAR_MAX+3 with capacity 5 copies 5 entries.
    if (count > TASKBAR_MAX) {
        count = TASKBAR_MAX;
    }
    if (count > capacity) {
        count = capacity;
    }
    if (count <= 0 || !out) {
        return 0;
    }
    std::memcpy(out, record->TaskList, sizeof(tagTaskBar_) * static_cast<size_t>(count));
    return count;
}

int apiInitRdpClientGCldappinfoBuf(int64_t handle)
{
    RecordUse record(handle);
    if (!record) {
        return -1;
    }
    if (rdpClientClosed(record)) {
        return 0;
    }
    // The buffer is allocated only once. A second call keeps the existing buffer and its contents,
    // and returns 1.
    if (!record->GCldappinfoBuf) {
        // The entries are value-initialised. GCldAppInfoCap is set only after success, so a failed
        // allocation leaves the buffer null and returns 0.
        record->GCldappinfoBuf = new (std::nothrow) tagCLDAPPINFO_[CLDAPPINFO_MAX]();
        if (!record->GCldappinfoBuf) {
            return 0;
        }
        record->GCldAppInfoCap = CLDAPPINFO_MAX;
    }
    return 1;
}

int apiInitRdpClientBeforeListen(int64_t handle)
{
    RecordUse record(handle);
    if (!record) {
        return -1;
    }
    // Shuts down the cloud and listen sockets and waits up to about five seconds for their owners
    // to mark them -1. GLock is taken only after that wait.
    shutdownSocketsAndWait({&record->GCldSock, &record->GListenSock});
    record->GSelectFailed = 0;
    CriticalSectionGuard guard(record->GLock);
    record->GUniqueIdClt = 0;
    record->GUniqueIdCld = 0;
    return 1;
}

int apiStartRdpClientListenProc(int64_t handle, int first, int second)
{
    // This starts a thread, so it is refused with 0 once the record is closed.
    return withOpenRecord(handle, [&](RdpClientObject* r) { startRdpClientListenProc(r, first, second); });
}

int apiCloseRdpClientSock(int64_t handle)
{
    // Not gated on the closed check. This only shuts GSock down and waits for its owner.
    return withRecord(handle, [](RdpClientObject* r) { shutdownSocketsAndWait({&r->GSock}); });
}

int apiStartRdpClientToCommunicationThread(int64_t handle)
{
    return withOpenRecord(handle, [](RdpClientObject* r) { startRdpClientToCommunicationThread(r); });
}

int apiOnSetRdpClientStart(int64_t handle, int width, int height, void* window)
{
    RecordUse record(handle);
    if (!record) {
        return -1;
    }
    // Returns 0 when the record has no RDP context. onSetRdpClientStart's 0 maps to 1 here, and
    // anything else maps to 0.
    rdpContext* context = contextOf(record);
    if (!context) {
        return 0;
    }
    return onSetRdpClientStart(context, width, height, window) == 0 ? 1 : 0;
}

int apiToStopRdp(int64_t handle)
{
    std::printf("====apiToStopRdp===%" PRId64 " \n", handle);
    return withOpenRecord(handle, [](RdpClientObject* r) { toStopRdp(r); });
}

int apiToStartRdp(int64_t handle)
{
    return withOpenRecord(handle, [](RdpClientObject* r) { toStartRdp(r); });
}

// A reset ends this connection for good (a new attempt gets a new record),
// so its passwords are not kept any longer.
int apiStartRdpClientToReset(int64_t handle)
{
    // The passwords are wiped right after the reset is requested, within the same hold of the
    // record.
    return withOpenRecord(handle, [](RdpClientObject* r) {
        startRdpClientToReset(r);
        wipeRdpClientSecrets(r);
    });
}

int apiReleaseRdpClient(int64_t handle)
{
    // This takes the handle, not a RecordUse. The release does its own lookup, and its return
    // value is passed through.
    return releaseRdpClient(handle);
}

int apiWaitForEngineThreads(int timeoutMs)
{
    // 1 when the detached threads ended within timeoutMs, 0 otherwise.
    return waitForDetachedThreads(timeoutMs) ? 1 : 0;
}

int apiSetRdpClientToClose(int64_t handle)
{
    std::printf("==entry apiSetRdpClientToClose %" PRId64 " \n", handle);
    RecordUse record(handle);
    if (!record) {
        return -1;
    }
    if (rdpClientClosed(record)) {
        std::printf("==apiSetRdpClientToClose %" PRId64 " return by its release \n", handle);
        return 0;
    }
    // A reset flag of 1 or an exit flag of 2 refuses the close with 0. The header says the
    // client's error handler decides from the same flags.
    if (getRdpClientGToReset(record) == 1) {
        std::printf("==apiSetRdpClientToClose %" PRId64 " return by getRdpClientGToReset \n", handle);
        return 0;
    }
    if (getRdpClientGToExit(record) == 2) {
        std::printf("==apiSetRdpClientToClose %" PRId64 " return by getRdpClientGToExit \n", handle);
        return 0;
    }
    // One atomic claim, so that two concurrent closes cannot both start it.
    if (!claimRdpClientLogoff(record)) {
        std::printf("==apiSetRdpClientToClose %" PRId64 " return by getRdpClientGToLogoff \n", handle);
        return 0;
    }
    // Only the caller whose exchange won the claim gets here, so one claim leads to one log-off
    // action.
    setRdpClientLogOffAction(record);
    std::printf("==apiSetRdpClientToClose %" PRId64 " successfully \n", handle);
    return 1;
}

int apiSetRdpClientStartDefaultApp(int64_t handle, int64_t idle)
{
    // Returns 1 for any registered handle, even when there is no app list or no app has the
    // default flag.
    return withRecord(handle, [&](RdpClientObject* r) { setRdpClientStartDefaultApp(r, idle); });
}

int apiSetRdpClientStartAppByIndex(int64_t handle, int index, int64_t idle)
{
    RecordUse record(handle);
    if (!record) {
        return -1;
    }
    // 0 when there is no app list or the index falls outside it.
    return setRdpClientStartAppByIndex(record, index, idle) ? 1 : 0;
}

int apiSetRdpClientActiveAppByHWnd(int64_t handle, int window)
{
    RecordUse record(handle);
    if (!record) {
        return -1;
    }
    // The window must be among the first TaskNum entries (at most TASKBAR_MAX), searched under
    // GLock. The lock is released before ActiveRemoteWindow runs. A window that is not found gives
    // 0 and is not forwarded.
    bool found = false;
    {
        CriticalSectionGuard guard(record->GLock);
        const int count = record->TaskNum < TASKBAR_MAX ? record->TaskNum : TASKBAR_MAX;
        for (int i = 0; i < count && !found; ++i) {
            found = record->TaskList[i].hwnd == static_cast<uint32_t>(window);
        }
    }
    if (!found) {
        return 0;
    }
    ActiveRemoteWindow(record, static_cast<uint32_t>(window));
    return 1;
}

int apiSendMsgToFocusWnd(int64_t handle, int character, int a, int b, int c)
{
    return withRecord(handle, [&](RdpClientObject* r) {
        // Each int is truncated to 16 bits; for example, 0x10041 arrives as 0x0041.
        SendMsgToFocusWnd(r, static_cast<uint16_t>(character), static_cast<uint16_t>(a), static_cast<uint16_t>(b),
                          static_cast<uint16_t>(c));
    });
}

// The surface is read under the update lock: drawing and resizing run under
// it, so width, height and format are seen together.
int apiGetRdpClientGdiData(int64_t handle, int* width, int* height, int* bytesPerPixel)
{
    // This makes sure the update lock exists even when no init call came first.
    initGlobalLocks();
    CriticalSectionGuard guard(g_synclock_upd);
    // The update lock is taken before the lookup. An unknown handle gives a null context and 0,
    // with the out parameters untouched.
    RecordUse record(handle);
    rdpContext* context = contextOf(record);
    if (!context || !context->gdi) {
        return 0;
    }
    if (width) {
        *width = context->gdi->width;
    }
    if (height) {
        *height = context->gdi->height;
    }
    if (bytesPerPixel) {
        *bytesPerPixel = static_cast<int>(GetBytesPerPixel(context->gdi->dstFormat));
    }
    return 1;
}

uint8_t* apiGetRdpClientGdiBuffer(int64_t handle)
{
    initGlobalLocks();
    // The buffer address is read under the update lock. Null for an unknown handle, a missing
    // context or a missing GDI.
    CriticalSectionGuard guard(g_synclock_upd);
    RecordUse record(handle);
    rdpContext* context = contextOf(record);
    if (!context || !context->gdi) {
        return nullptr;
    }
    return context->gdi->primary_buffer;
}

int apiLockRdpClientFrame(int64_t handle)
{
    // Only the handle is checked; the RecordUse ends at once, because the frame lock is global. On
    // -1 the lock was not taken, so the caller must not unlock.
    if (!RecordUse(handle)) {
        return -1;
    }
    // The lock stays held after this returns, until apiUnlockRdpClientFrame.
    enterLock(g_synclock_upd);
    return 1;
}

// Leaves the lock whatever became of the handle meanwhile: a release may
// have begun to free the connection's client and frame buffers while the
// reader held it (the record itself stays; the frame buffers go only once
// the release gets the lock itself).
int apiUnlockRdpClientFrame(int64_t)
{
    leaveLock(g_synclock_upd);
    return 1;
}

int apiSendRdpClientMouseEvent(int64_t handle, uint16_t flags, uint16_t x, uint16_t y)
{
    RecordUse record(handle);
    rdpContext* context = contextOf(record);
    // 1 only when there is a context and the scaled event was sent. An unknown handle, no context
    // or a failed send gives 0.
    return context && client_view_scale_mouse_event(context, flags, x, y) ? 1 : 0;
}

int apiSendRdpClientKeyboardEvent(int64_t handle, uint16_t flags, uint16_t scancode)
{
    RecordUse record(handle);
    rdpContext* context = contextOf(record);
    return context && client_view_send_keyboard_event(context, flags, scancode) ? 1 : 0;
}

} // extern "C"
