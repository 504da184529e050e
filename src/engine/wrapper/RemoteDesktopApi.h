// The application's only door to the RDP engine: free functions over the
// engine's connection handles (rdpCode, the engine's 64-bit value; -1 means
// none; connectPrivateCloud and the events narrow it to int).
//
// Threads and lifetime:
// - sdk_init initialises the engine; the program calls it first thing in
//   main, before it starts any other thread (the engine sets environment
//   variables then). The connect functions call it again as a no-op guard.
// - setRdpConnectListener, apiInitDeviceInfo, the connect functions and the
//   input functions are called on the main thread; closeRemoteDesk also from
//   inside the listener on an engine thread. None of them blocks on the
//   network: a connect returns once the connection's threads are started and
//   the outcome follows as events (RdpRemoteConnectInfo.h for the listener's
//   thread rule).
// - The listener must outlive every connection: the wrapper keeps the raw
//   pointer (the last call wins) and never clears it.
// - Lists are copies taken when called; the frame buffer is read under the
//   engine's update lock (RdpFrameAccess.h).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "engine/api/CalvoraTables.h"
#include "engine/wrapper/RdpFrameAccess.h"
#include "engine/wrapper/RdpRemoteConnectInfo.h"

// Initialises the engine and installs the wrapper's event callback, once per
// process (later calls do nothing).
void sdk_init();

void setRdpConnectListener(RdpConnectListener* listener);

// Host name and device description sent with every later connection; at
// most 63 bytes of each are kept.
void apiInitDeviceInfo(const char* hostName, const char* deviceInfo);

// Opens a private-cloud connection and returns its handle, or -1 when the
// engine could not create one (nothing started). The password is used only in
// desk mode 1. The cloud mode follows from the form of the server id.
int connectPrivateCloud(const char* serverId, const std::string& password, int deskMode, const std::string& userId,
                        const std::string& time, const std::string& connId, const std::string& random,
                        const std::string& sign, const char* serialNumber, const char* sharedFolder, int width,
                        int height);

// Opens a public-cloud connection from its JSON connection data; -1 when the
// text is no JSON object holding "host", "key", "web_api_server", "name",
// "produserid", "uid" and "acctid", or the engine could not create one.
int connectPublicCloud(const std::string& json, const char* serialNumber, const char* sharedFolder, int width,
                       int height);

// Logs the connection off and ends it: 1 started, 0 a reset, exit or log-off
// is already under way or the connection was freed, -1 unknown handle.
// Harmless to repeat. The handle is given up with it: once the log-off (or
// the reset under way) and every thread of the connection have ended, the
// engine frees the connection; its frame buffer and application list are
// gone then, and the handle still answers (a close again gives 0).
int closeRemoteDesk(int64_t rdpCode);
// Waits until the threads of every connection and log-off have ended, at
// most timeoutMs; false when some still run. The program calls it at exit:
// a session closed just before is still logging off on them, inside FreeRDP
// and OpenSSL, which the process's exit would tear down under them.
bool waitForEngineThreads(int timeoutMs);

// Copies of the connection's remote applications and remote windows (titles
// as the host sent them, GBK); empty for an unknown handle or none. An
// application's iconData stays the engine's, valid until the connection's
// next application list or its close.
std::vector<tagCLDAPPINFO_> getAppList(int64_t rdpCode);
std::vector<tagTaskBar_> getPrivateCloudOpenedApps(int64_t rdpCode);
// Asks the host to bring a window of the connection's taskbar list forward.
void activatePrivateCloudAppWindow(int64_t rdpCode, int window);
// Starts the remote application at that index of getAppList (idle value 0),
// first setting the connection's view size to the one it was opened with.
// 1 when the request went to the control channel; 0 for an index outside
// the list or no list; -1 for an unknown handle.
int selectPrivateCloudAppByIndex(int64_t rdpCode, int index);

// Pointer input at (x, y) in frame pixels, cut to 16 bits. The press and
// release functions return the engine's result (1 sent).
void mouseMove(int64_t rdpCode, unsigned x, unsigned y);
int mouseLeftPress(int64_t rdpCode, unsigned x, unsigned y);
int mouseLeftRelease(int64_t rdpCode, unsigned x, unsigned y);
int mouseRightPress(int64_t rdpCode, unsigned x, unsigned y);
int mouseRightRelease(int64_t rdpCode, unsigned x, unsigned y);
// A right press, then a right release, at (x, y): 1 when both were sent,
// else the first result that was not 1 (0: no connected session).
int mouseRightClick(int64_t rdpCode, unsigned x, unsigned y);
// Wheel: the low nine bits of delta (0x100 set: turning towards the user);
// returns 1.
int mouseScroll(int64_t rdpCode, unsigned delta, unsigned x, unsigned y);
// A PC scan code of set 1, 0x100 marking an extended key; down non-zero for
// a press.
void sendKeyboardEvent(int64_t rdpCode, int code, int down);
// Types one UTF-16 character into the host's focused window (the control
// channel's input-method character request, sent when that channel is
// open): 1 for a known handle, -1 for an unknown one.
int sendCharToServer(int64_t rdpCode, int character);
