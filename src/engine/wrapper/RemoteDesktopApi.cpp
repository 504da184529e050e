// The public interface: engine start-up, the listener, connections and the
// connection's lists.
#include "engine/wrapper/RemoteDesktopApi.h"

#include <cstdio>
#include <functional>
#include <mutex>

#include "engine/api/CalvoraApi.h"
#include "engine/wrapper/ConnectionSetup.h"
#include "engine/wrapper/EngineEventCallback.h"
#include "engine/wrapper/WrapperState.h"

namespace {

// Makes sure engine start-up and the install of the event callback happen once, even when several
// threads call sdk_init together.
std::once_flag init_flag;

// The engine narrows to the int the application keeps.
int handleForApplication(int64_t handle)
{
    // The cast keeps the value only while the handle fits in an int.
    return static_cast<int>(handle);
}

// The order matters: the engine is set up and given the screen size before the connection setting
// is created, and fill runs before the connection's threads start. Returns -1 with nothing started
// when the engine refuses.
int openConnection(int width, int height, const std::function<void(int64_t)>& fill)
{
    sdk_init();
    apiSetCurScreenWidth(width);
    apiSetCurScreenHeight(height);
    const int64_t handle = apiCreateNewRdpClientSettingById();
    // This runs before the -1 check, so even a refused connection updates the latest size that
    // viewSizeOf returns for handles it does not know.
    storeViewSize(handle, {width, height});
    if (handle == -1) {
        std::printf("calvora.rdp\nthe engine refused a new connection.\n");
        return -1;
    }
    fill(handle);
    startConnectionThreads(handle);
    return handleForApplication(handle);
}

// A null pointer becomes the empty text, because building a std::string from null is undefined.
std::string textOf(const char* text)
{
    return text ? text : "";
}

} // namespace

void sdk_init()
{
    std::call_once(init_flag, [] {
        apiOnInitLib();
        apiSetRdpClientEventCallback(DemoRdpClientEventCallback);
    });
}

void setRdpConnectListener(RdpConnectListener* listener)
{
    storeRdpConnectListener(listener);
}

void apiInitDeviceInfo(const char* hostName, const char* deviceInfo)
{
    storeDeviceInfo(hostName, deviceInfo);
}

int connectPrivateCloud(const char* serverId, const std::string& password, int deskMode, const std::string& userId,
                        const std::string& time, const std::string& connId, const std::string& random,
                        const std::string& sign, const char* serialNumber, const char* sharedFolder, int width,
                        int height)
{
    PrivateCloudParams p;
    p.serverId = textOf(serverId);
    p.password = password;
    p.deskMode = deskMode;
    p.userId = userId;
    p.time = time;
    p.connId = connId;
    p.random = random;
    p.sign = sign;
    p.serialNumber = textOf(serialNumber);
    p.sharedFolder = textOf(sharedFolder);
    // Capturing p by reference works because openConnection calls fill before it returns.
    return openConnection(width, height, [&p](int64_t h) { fillPrivateCloudRecord(h, p, wrapperHostResolver()); });
}

int connectPublicCloud(const std::string& json, const char* serialNumber, const char* sharedFolder, int width,
                       int height)
{
    PublicCloudParams p;
    // Bad JSON returns -1 before sdk_init or the engine are touched.
    if (!parsePublicCloudParams(json, &p)) {
        return -1;
    }
    p.serialNumber = textOf(serialNumber);
    p.sharedFolder = textOf(sharedFolder);
    return openConnection(width, height, [&p](int64_t h) { fillPublicCloudRecord(h, p, wrapperHostResolver()); });
}

int closeRemoteDesk(int64_t rdpCode)
{
    const int closing = apiSetRdpClientToClose(rdpCode);
    // The application never comes back to a handle it closes (a reconnect
    // gets a new one), so the engine frees its connection once the log-off
    // is done.
    apiReleaseRdpClient(rdpCode);
    return closing;
}

bool waitForEngineThreads(int timeoutMs)
{
    // The engine answers 1 only when every thread ended within the time.
    return apiWaitForEngineThreads(timeoutMs) == 1;
}

std::vector<tagCLDAPPINFO_> getAppList(int64_t rdpCode)
{
    // The engine copies at most CLDAPPINFO_MAX entries and returns how many. The vector is then
    // cut to that count, and a negative count gives an empty list. For example, a count of 3
    // leaves 3 entries.
    std::vector<tagCLDAPPINFO_> apps(CLDAPPINFO_MAX);
    const int count = apiCopyRdpClientAppList(rdpCode, apps.data(), CLDAPPINFO_MAX);
    apps.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return apps;
}

std::vector<tagTaskBar_> getPrivateCloudOpenedApps(int64_t rdpCode)
{
    std::vector<tagTaskBar_> windows(TASKBAR_MAX);
    // Same pattern as getAppList, limited to TASKBAR_MAX windows.
    const int count = apiCopyRdpClientTaskList(rdpCode, windows.data(), TASKBAR_MAX);
    windows.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return windows;
}

void activatePrivateCloudAppWindow(int64_t rdpCode, int window)
{
    apiSetRdpClientActiveAppByHWnd(rdpCode, window);
}

int selectPrivateCloudAppByIndex(int64_t rdpCode, int index)
{
    // This is the size the handle was opened with, or the latest stored size for a handle the
    // wrapper did not open.
    const ViewSize size = viewSizeOf(rdpCode);
    apiSetRdpClientClientWidthAndHeight(rdpCode, size.width, size.height);
    return apiSetRdpClientStartAppByIndex(rdpCode, index, 0);
}
