// The global client list, its locks, lookup by handle and the accessors that
// the engine's modules use on a record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include <winpr/synch.h>

#include "engine/api/CalvoraEvents.h"
#include "engine/core/RdpClientObject.h"
#include "engine/core/TsanAnnotations.h"

typedef struct rdp_settings rdpSettings;

// Process-wide state. The three locks are created once (apiOnInitLib, or the
// first record creation, whichever comes first).
extern RdpClientObject* g_super_client_link;
extern CRITICAL_SECTION g_super_client_lock;
extern CRITICAL_SECTION g_client_free_lock;
extern CRITICAL_SECTION g_synclock_upd;
extern std::atomic<int32_t> g_super_index;
extern std::atomic<int32_t> g_cur_screenw;
extern std::atomic<int32_t> g_cur_screenh;
extern std::atomic<RdpClientEventCallback> pRdpCliEventCallback;

void initGlobalLocks();

// Every hold of an engine lock goes through these two (ThreadSanitizer
// builds see the order they make).
inline void enterLock(CRITICAL_SECTION& cs)
{
    EnterCriticalSection(&cs);
    tsanAcquired(&cs);
}
inline void leaveLock(CRITICAL_SECTION& cs)
{
    tsanReleasing(&cs);
    LeaveCriticalSection(&cs);
}

// Scoped hold of a WinPR critical section.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CRITICAL_SECTION& cs) : cs_(cs) { enterLock(cs_); }
    ~CriticalSectionGuard() { leaveLock(cs_); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CRITICAL_SECTION& cs_;
};

// Creates and registers a record; its handle, or -1 when creation fails.
int64_t createNewRdpClientSetting();
// The record with that handle, or null. The pointer stays valid only while
// something holds the record (core/RecordLifetime.h): a caller that holds
// nothing takes a RecordUse instead.
RdpClientObject* getRdpClientObject(int64_t handle);
RdpClientObject* get_rdp_client_by_index(int64_t handle);
// The record whose RDP client context (or that context's settings) this is,
// or null: the back-pointer from FreeRDP's objects to the connection.
RdpClientObject* getRdpClientObjectByContext(const rdpContext* context);
RdpClientObject* getRdpClientObjectBySettings(const rdpSettings* settings);

// A copy of a text field taken holding GLock, for fields that another thread
// may rewrite while this one reads.
std::string readRecordTextLocked(RdpClientObject* record, const char* field);
// Stores a text field holding GLock (cut to the field's capacity).
void writeRecordTextLocked(RdpClientObject* record, char* field, size_t capacity, const char* text);

// Flags read by the RDP client's error handler to make the same log-off
// decision as apiSetRdpClientToClose.
int getRdpClientGToReset(RdpClientObject* record);
int getRdpClientGToExit(RdpClientObject* record);
int getRdpClientGToLogoff(RdpClientObject* record);
void setRdpClientGToLogoff(RdpClientObject* record, int value);
// Sets GToLogoff to 1 and tells whether this caller was the one to set it.
bool claimRdpClientLogoff(RdpClientObject* record);
// Undoes the claim of a log-off that could not be started.
void giveBackRdpClientLogoff(RdpClientObject* record);
int getRdpClientGConnType(RdpClientObject* record);
int getRdpClientGCldAppInfoLen(RdpClientObject* record);
tagCLDAPPINFO_* getRdpClientGCldAppInfoBuf(RdpClientObject* record);
int getRdpClientGLoginStatus(RdpClientObject* record);

// Setters behind the exported ones.
void setRdpClientBufSerialNumber(RdpClientObject* record, const char* text);
void setRdpClientBtnSender(RdpClientObject* record, int value);
void setRdpClientGClnttype(RdpClientObject* record, int value);
void setRdpClientGCloudmode(RdpClientObject* record, int value);
// Makes a one-entry platform list; false when out of memory.
bool setRdpClientGCldpltaddr(RdpClientObject* record, const char* address, int port);
void setRdpClientPrivateServerId(RdpClientObject* record, const char* text);
void setRdpClientBufAuthcode(RdpClientObject* record, const char* text);
void setRdpClientGBufUsr(RdpClientObject* record, const char* text);
void setRdpClientGBufPwd(RdpClientObject* record, const char* text);
void setRdpClientBufUniqueCldgp(RdpClientObject* record, const char* text);
void setRdpClientSharedDiskPath(RdpClientObject* record, const char* text);
void setRdpClientDeviceHostName(RdpClientObject* record, const char* text);
void setRdpClientDeviceInfo(RdpClientObject* record, const char* text);
void setRdpClientGConnMode(RdpClientObject* record, int value);
void setRdpClientDeskMode(RdpClientObject* record, int value);
void setRdpClientDeskSign(RdpClientObject* record, const char* text);
void setRdpClientDeskTime(RdpClientObject* record, const char* text);
void setRdpClientDeskUserId(RdpClientObject* record, const char* text);
void setRdpClientDeskConnId(RdpClientObject* record, const char* text);
void setRdpClientDeskRand(RdpClientObject* record, const char* text);
void setRdpClientDeskPassword(RdpClientObject* record, const char* text);
void setRdpClientBufOutKey(RdpClientObject* record, const char* text);
void setRdpClientBufWebSrv(RdpClientObject* record, const char* text);
void setRdpClientBufUsrName(RdpClientObject* record, const char* text);
void setRdpClientBufPrdUsrId(RdpClientObject* record, const char* text);
void setRdpClientBufUsrId(RdpClientObject* record, const char* text);
void setRdpClientClientWidthAndHeight(RdpClientObject* record, int width, int height);

// Clears the passwords of a record: the desk password once the logon has
// been queued, both at the end of the connection (exit or reset).
void wipeRdpClientDeskPassword(RdpClientObject* record);
void wipeRdpClientSecrets(RdpClientObject* record);

// Starts the applications whose default flag is 1, and the one at an index
// (false when there is none there).
void setRdpClientStartDefaultApp(RdpClientObject* record, int64_t idle);
bool setRdpClientStartAppByIndex(RdpClientObject* record, int index, int64_t idle);

// Closes sockets that other threads own: shuts each open one down so that
// its owner wakes and closes it, then waits (100 ms steps, at most 50) for
// the owners to mark them all closed (-1). Never closes a descriptor itself:
// its owner does, and the number may already belong to another socket then.
void shutdownSocketsAndWait(std::initializer_list<std::atomic<int32_t>*> sockets);
