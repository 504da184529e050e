// The RDP engine's flat interface: free functions over integer connection
// handles. A handle is a signed 64-bit number from 2 upward, never reused;
// -1 means no connection. A handle answers for the life of the process, also
// once its caller released it (apiReleaseRdpClient). Unless said otherwise a function returns 1 when
// done and -1 when no record has the handle. Any thread may call them.
#pragma once

#include <stdint.h>

#include "engine/api/CalvoraEvents.h"
#include "engine/api/CalvoraTables.h"

#define CALVORA_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

struct RdpClientObject;

// Library start and callback.
CALVORA_API int apiOnInitLib(void);
CALVORA_API RdpClientEventCallback apiSetRdpClientEventCallback(RdpClientEventCallback callback);
CALVORA_API int apiSetCurScreenWidth(int width);
CALVORA_API int apiSetCurScreenHeight(int height);

// Records.
CALVORA_API int64_t apiCreateNewRdpClientSettingById(void);
CALVORA_API struct RdpClientObject* apiGetRdpClientObject(int64_t handle);
CALVORA_API int apiGetRdpClientConnStatus(int64_t handle);

// Setters; texts longer than the field are cut and stay terminated.
CALVORA_API int apiSetRdpClientBufSerialNumber(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientBtnSender(int64_t handle, int value);
CALVORA_API int apiSetRdpClientGClnttype(int64_t handle, int value);
CALVORA_API int apiSetRdpClientGCloudmode(int64_t handle, int value);
CALVORA_API int apiSetRdpClientGCldpltaddr(int64_t handle, const char* address, int port);
CALVORA_API int apiSetRdpClientPrivateServerId(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientBufAuthcode(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientGBufUsr(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientGBufPwd(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientBufUniqueCldgp(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientSharedDiskPath(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientDeviceHostName(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientDeviceInfo(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientGConnMode(int64_t handle, int value);
CALVORA_API int apiSetRdpClientDeskMode(int64_t handle, int value);
CALVORA_API int apiSetRdpClientDeskSign(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientDeskTime(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientDeskUserId(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientDeskConnId(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientDeskRand(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientDeskPassword(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientBufOutKey(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientBufWebSrv(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientBufUsrName(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientBufPrdUsrId(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientBufUsrId(int64_t handle, const char* text);
CALVORA_API int apiSetRdpClientClientWidthAndHeight(int64_t handle, int width, int height);

// Getters; integers are -1 and references null for an unregistered handle.
CALVORA_API int apiGetRdpClientGCloudmode(int64_t handle);
CALVORA_API int apiGetRdpClientGConnType(int64_t handle);
CALVORA_API int apiGetRdpClientGClnttype(int64_t handle);
CALVORA_API int apiGetRdpClientGSock(int64_t handle);
CALVORA_API int apiGetRdpClientGLoginStatus(int64_t handle);
CALVORA_API int apiGetRdpClientGCldAppInfoLen(int64_t handle);
CALVORA_API tagCLDAPPINFO_* apiGetRdpClientGCldappinfoBuf(int64_t handle);
CALVORA_API int apiGetRdpClientTaskNum(int64_t handle);
CALVORA_API tagTaskBar_* apiGetRdpClientTaskBuf(int64_t handle);
// Consistent copy of the first entries of the application table, taken
// holding the record lock: copies at most `capacity` entries into `out` and
// returns their number (0 when there are none, -1 for an unregistered
// handle). iconData stays the engine's, valid until the next list arrives
// or the handle is released.
CALVORA_API int apiCopyRdpClientAppList(int64_t handle, tagCLDAPPINFO_* out, int capacity);
// Consistent copy of the first entries of the window table, taken holding
// the record lock: copies at most `capacity` entries into `out` and returns
// their number (0 when there are none, -1 for an unregistered handle).
CALVORA_API int apiCopyRdpClientTaskList(int64_t handle, tagTaskBar_* out, int capacity);

// Connection control.
CALVORA_API int apiInitRdpClientGCldappinfoBuf(int64_t handle);
CALVORA_API int apiInitRdpClientBeforeListen(int64_t handle);
CALVORA_API int apiStartRdpClientListenProc(int64_t handle, int first, int second);
CALVORA_API int apiCloseRdpClientSock(int64_t handle);
CALVORA_API int apiStartRdpClientToCommunicationThread(int64_t handle);
CALVORA_API int apiOnSetRdpClientStart(int64_t handle, int width, int height, void* window);
CALVORA_API int apiToStopRdp(int64_t handle);
CALVORA_API int apiToStartRdp(int64_t handle);
CALVORA_API int apiStartRdpClientToReset(int64_t handle);
// 1 log-off started, 0 resetting / ended / already logging off, -1 unknown.
CALVORA_API int apiSetRdpClientToClose(int64_t handle);
// The caller is done with the handle: once every thread of its connection
// has ended (the log-off or reset the caller asked for) and no call uses it
// any more, the engine frees the RDP client, its frame buffers, descriptors,
// lists and application table. The record stays and its handle answers: its
// status, its texts and window table as they were; a close gives 0 and what
// would start a thread or allocate for the connection does nothing and
// gives 0. The record pointer and the window table stay valid; the
// application table and frame buffer handed out are void from then on. 1
// started, 0 already being released, -1 unknown handle. Does not close the
// connection.
CALVORA_API int apiReleaseRdpClient(int64_t handle);
// Waits until the engine's connection, log-off and reset threads have all
// ended, at most timeoutMs: 1 when they have, 0 when some still run. For the
// end of the process, before the libraries those threads use are torn down.
CALVORA_API int apiWaitForEngineThreads(int timeoutMs);

// Remote applications and windows.
CALVORA_API int apiSetRdpClientStartDefaultApp(int64_t handle, int64_t idle);
CALVORA_API int apiSetRdpClientStartAppByIndex(int64_t handle, int index, int64_t idle);
CALVORA_API int apiSetRdpClientActiveAppByHWnd(int64_t handle, int window);
CALVORA_API int apiSendMsgToFocusWnd(int64_t handle, int character, int a, int b, int c);

// Frame buffer and input. The frame is 32 bits per pixel, rows of width * 4
// bytes, each pixel B, G, R and a fourth byte of 0xFF in memory: it is
// opaque whenever a reader holds the frame lock and when the redraw event is
// raised (EndPaint makes opaque whatever a paint left otherwise), so a
// reader may show it as an opaque picture as it stands.
CALVORA_API int apiGetRdpClientGdiData(int64_t handle, int* width, int* height, int* bytesPerPixel);
// The current frame's address, or null; a multiple of 64 bytes (so aligned
// for a 32-bit image over it and for SIMD loads from its first pixel). Its
// pixels are the host's only while the frame lock below is held. A caller
// that keeps the address past the lock may rely on this much: it stays
// readable (never a fault) until the connection's next desktop resize after
// the one that replaced it, or the client's release; once replaced, the
// frame's memory goes back to the system and it reads zeros. Read the
// address again under the lock.
CALVORA_API uint8_t* apiGetRdpClientGdiBuffer(int64_t handle);
// Holds the process-wide update lock, under which every connection draws
// into, resizes and frees its frame buffer, so a reader can read one frame
// whole: 1 held, -1 for an unregistered handle (nothing held). Recursive on
// one thread; the reader must not wait for another thread while holding it.
CALVORA_API int apiLockRdpClientFrame(int64_t handle);
// Releases what apiLockRdpClientFrame took on this thread, also when the
// handle was released meanwhile; 1.
CALVORA_API int apiUnlockRdpClientFrame(int64_t handle);
CALVORA_API int apiSendRdpClientMouseEvent(int64_t handle, uint16_t flags, uint16_t x, uint16_t y);
CALVORA_API int apiSendRdpClientKeyboardEvent(int64_t handle, uint16_t flags, uint16_t scancode);

// Names of the enumerators, for log lines.
CALVORA_API const char* apiGetRdpClientConnStatusString(int status);
CALVORA_API const char* apiGetRdpClientEventTypeString(int eventType);

#ifdef __cplusplus
}
#endif
