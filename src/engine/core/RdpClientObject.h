// The engine's record of one connection. Records are created value-initialised
// (`new RdpClientObject{}`), are found by their handle (CliIndex) and live
// for the life of the process; what their connection uses is freed once
// their caller released the handle and nothing uses them any more
// (core/RecordLifetime.h).
//
// Threading: the fields that several threads read and write without the
// record lock (the end flags, the sockets, the status, the send-slot flags,
// the context, the view size) are atomics; relaxed order is enough for
// them, except the send-slot pending flags, which are set with release after
// the slot was filled and read with acquire by the loop that sends it. Texts
// that another thread may be reading are written and read holding GLock.
// Nothing may block or call the event callback while holding GLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <winpr/synch.h>
#include <winpr/wtypes.h>

#include "engine/api/CalvoraTables.h"
#include "engine/core/PlatformLists.h"

typedef struct rdp_context rdpContext;

enum {
    RDP_SNDBUF_SIZE = 4096,
    MAX_THREADITM = 64,
};

struct tagTHREADITM_ {
    void* handle; // null: the slot is free
    char name[64];
};

// The result hook the custom channels report through (kind, values a and b).
typedef int (*RdpResultCallbackFn)(int64_t handle, int kind, int64_t a, int64_t b);

struct RdpClientObject {
    uint16_t GCldpltCnt;
    uint16_t GDesPort;
    uint16_t GListenPort;
    uint16_t GPrxPort;
    uint16_t GPrx2Port;
    uint16_t GLocalPort;
    uint16_t GRdpPort;
    uint16_t GSessionPort;
    std::atomic<int32_t> GSndLenCld;
    std::atomic<int32_t> GSndLen;
    std::atomic<int32_t> GInSending;
    std::atomic<int32_t> GProbeGen;
    int32_t GCldpltPort;
    std::atomic<int32_t> GToReset;
    int32_t GCsport;
    std::atomic<int32_t> GConnMode;
    int32_t GConnType;
    std::atomic<int32_t> GViewConnected;
    // The caller's view: set on the caller's threads (the channel's, at the
    // host's logon), read by every painted frame on the client thread.
    std::atomic<int32_t> ClientWidth;
    std::atomic<int32_t> ClientHeight;
    int32_t GClnttype;
    int32_t DesktopWidth;
    int32_t DesktopHeight;
    int32_t BtnSender;
    int32_t GCloudmode;
    int32_t GUniqueIdClt;
    int32_t GUniqueIdCld;
    int32_t GRcvBufSize;
    std::atomic<int32_t> GSock;
    std::atomic<int32_t> GCldSock;
    std::atomic<int32_t> GListenSock;
    std::atomic<int32_t> GToExit;
    int32_t GLogoffStarted;
    int32_t GSvrPort;
    int32_t GCldAppInfoCap;
    int32_t GCldAppInfoLen;
    int32_t GProbeFailCnt;
    int32_t GProbeLastErr;
    std::atomic<int32_t> GSelectFailed;
    uint32_t GCldpltFlags;
    std::atomic<int32_t> GInSendingCld;
    int32_t GFirstRdpConn;
    std::atomic<int32_t> GLoginStatus;
    int32_t GHasAppWnd;
    std::atomic<int32_t> GToLogoff;
    int32_t GRunappCnt;
    std::atomic<int32_t> ConnStatus;
    int32_t GLangNum;
    int32_t TaskNum;
    std::atomic<int32_t> GGatewayRet;
    int64_t CliIndex;
    std::atomic<rdpContext*> ContextPtr;
    tagCLDPLTADDR_* GCldpltaddr;
    tagCLDPLTCONN_* GCldpltconn;
    tagCLDPLTADDR_* GPrxpltaddr;
    tagCLDAPPINFO_* GCldappinfoBuf;
    tagCLDPLTADDR_* GCldctraddr;
    tagCLDPLTADDR_* GCldctrTry;
    tagDYNPLTREP_* GDynpltrep;
    uint8_t* GRcvBuf;
    char GDesSvrIp[16];
    char GLocalIp[16];
    char GPrxIp[32];
    char GPrx2Ip[32];
    char GCldpltIp[64];
    char BufUsrName[64];
    char GBufSvrIp[64];
    char GBufCsserver[64];
    char GBufAppserver[64];
    char GBufSmscode[64];
    char GBufDomain[64];
    char GBufPwd[128];
    char BufUniqueCldgp[128];
    char BufAuthcode[128];
    char BufOutKey[128];
    char BufWebSrv[128];
    char BufPrdUsrId[128];
    char BufSerialNumber[128];
    char BufUsrId[128];
    char GSessionUsr[128];
    char GBufUsr[128];
    char PrivateServerId[128];
    char GBufUsrShow[256];
    char GBufInitprog[256];
    char SharedDiskPath[256];
    char DeviceHostName[64];
    char DeviceInfo[64];
    char GBufWebUrl[512];
    uint8_t GSndBuf[RDP_SNDBUF_SIZE];
    uint8_t GSndBufCld[RDP_SNDBUF_SIZE];
    int32_t DeskMode;
    char DeskSign[100];
    char DeskTime[32];
    char DeskUserId[64];
    char DeskConnId[64];
    char DeskRand[64];
    char DeskPassword[32];
    tagTHREADITM_ GThreadItm[MAX_THREADITM];
    tagInputLanguage_ GLangList[INPUTMETHOD_MAX];
    tagTaskBar_ TaskList[TASKBAR_MAX];
    CRITICAL_SECTION GLock;
    void* GVc6pluginPtr;
    // The RDP client thread's handle: stored by its start, under the
    // session's stop lock, before the thread runs; cleared once joined.
    HANDLE GClientThread;
    HANDLE GStopEvent;
    RdpResultCallbackFn RdpResultCallback;
    RdpClientObject* Next;

    // 1 while the user message (75) for the cloud connection is still to be
    // sent; cleared by the reset.
    int32_t GSendUsrPending;
    // Held for every whole frame written to the agent socket, so frames of
    // the log-off thread and of the agent thread never interleave there.
    CRITICAL_SECTION GAgentSendLock;
    // The connection's end, sticky: set by the first loop that sees
    // GToExit == 2 or GToReset == 1 (and by the reset itself), never cleared.
    // GToReset goes back to 0 once a reset is done; without this a loop that
    // slept through the reset would carry on, or reconnect to a local port
    // that a later connection listens on by then.
    std::atomic<int32_t> GEnded;
    // Threads started for the record and calls in progress that use it
    // (core/RecordLifetime.h); its connection's parts are freed only at 0.
    std::atomic<int32_t> GHolds;
    // 1 once a release was requested.
    std::atomic<int32_t> GReleasing;
    // RecordClosedState (core/RecordLifetime.h).
    std::atomic<int32_t> GClosed;
    // The wake descriptors of the agent loop and the cloud loop while they
    // run (-1 otherwise), and the lock of their publication (LoopWake.h).
    std::mutex GWakeLock;
    int GWakeFd[2] = {-1, -1};
};
