// The engine at the wrapper's boundary, for the application's unit tests:
// FakeEngine.cpp defines every free function of engine/wrapper/*.h, records
// the calls with their arguments, hands out scripted handles and owns small
// frame buffers. Events reach the registered listener from engine threads
// of the fake's own (raise, raiseAsync), a redraw while the fake holds its
// update lock, as the real engine does.
//
// Threads: any thread may use it. Lifetime: one per test program; reset()
// between tests joins every engine thread it started.
#pragma once

#include "engine/wrapper/RdpRemoteConnectInfo.h"
#include "engine/wrapper/RemoteDesktopApi.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FakePrivateConnect {
    std::string serverId;
    std::string password;
    int deskMode = 0;
    std::string userId;
    std::string time;
    std::string connId;
    std::string random;
    std::string sign;
    std::string serialNumber;
    std::string sharedFolder;
    int width = 0;
    int height = 0;
    int handle = -1;
};

struct FakePublicConnect {
    std::string json;
    std::string serialNumber;
    std::string sharedFolder;
    int width = 0;
    int height = 0;
    int handle = -1;
};

// One call of an input function: its name and its arguments after the handle.
struct FakeInput {
    std::string function;
    int64_t handle = 0;
    std::vector<long long> arguments;
};

namespace fake_engine {

// Joins the engine threads and forgets calls, scripts, hooks and frames
// (the listener stays).
void reset();

// The handles the next connect calls return, in order; afterwards 1, 2, 3...
// counting on from the largest handle handed out.
void scriptHandles(std::vector<int> handles);
// Runs inside every connect call once its handle is chosen, before the call
// returns: where the real engine starts the connection's threads.
void onConnect(std::function<void(int handle)> hook);

std::vector<FakePrivateConnect> privateConnects();
std::vector<FakePublicConnect> publicConnects();
std::vector<int64_t> closedHandles();
std::vector<FakeInput> inputs();
std::vector<std::string> deviceInfo(); // host name, description of the last apiInitDeviceInfo
RdpConnectListener* listener();

// Hands the event to the listener on a new engine thread and waits for it.
void raise(const RdpRemoteConnectInfo& info);
// The same without waiting; joinEngineThreads waits for them all.
void raiseAsync(const RdpRemoteConnectInfo& info);
void joinEngineThreads();
// Hands the event over on the calling thread (a test's own engine threads).
void deliver(const RdpRemoteConnectInfo& info);

// What getAppList and getPrivateCloudOpenedApps return for the handle.
void setAppList(int64_t handle, std::vector<tagCLDAPPINFO_> apps);
void setOpenedApps(int64_t handle, std::vector<tagTaskBar_> windows);

// Gives the handle a frame of width x height at 4 bytes per pixel.
void setFrame(int64_t handle, int width, int height);
// The frame's address, null without one.
uint8_t* frameBuffer(int64_t handle);

} // namespace fake_engine

// One event of the handle: type, status, then the two integers and the text.
RdpRemoteConnectInfo engineEvent(int handle, int eventType, int connStatus, int msgCommand = 0, int value = 0,
                                 const std::string& text = std::string());
