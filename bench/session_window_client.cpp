#include "session_window_client.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

#include "app/session/RdpWindowManager.h"
#include "app/session/RemoteConnectInfo.h"
#include "app/session/RemoteDesktopManager.h"
#include "app/session/RemoteDesktopWindow.h"
#include "app/startup/AppInstaller.h"
#include "engine/api/CalvoraApi.h"
#include "engine/rdp/RdpSession.h"
#include "engine/wrapper/EngineEventCallback.h"
#include "engine/wrapper/RemoteDesktopApi.h"
#include "foundation/log/CommonLog.h"
#include "rdp_e2e_support.h"

namespace {

// Hands the wrapper's events of the one connection to its controller the way
// the session registry does for an open window: a redraw as the frame's
// address (the registry's refrsh), everything else as a status change.
class SessionEventRoad : public RdpConnectListener {
public:
    SessionEventRoad(RemoteDesktopManager& registry, SessionController& controller, int handle)
        : registry(registry), controller(controller), handle(handle)
    {}

    void rdpStatusChanged(RdpRemoteConnectInfo& info) override
    {
        if (info.rdpCode != handle)
            return;
        if (info.eventType == EVENT_HANDLE_REDRAW_ACTION)
            registry.refrsh(&controller, info.rdpCode);
        else
            controller.rdpStatusChanged(info);
    }

private:
    RemoteDesktopManager& registry;
    SessionController& controller;
    const int handle;
};

} // namespace

int runSessionWindowClient(int argc, char** argv, int port, int width, int height, const std::string& relayFolder)
{
    // The program's logger, its uploads sent to a closed local port rather
    // than the built-in host (unless the caller chose an address).
    ::setenv("QEV_LOG_UPLOAD_URL", "http://127.0.0.1:9/log/upload", 0);
    CommonLog::initInstance();
    // The program's Qt set-up: no OpenGL stack, its translation and font.
    AppInstaller installer(argc, argv);
    g_installer = &installer;
    installer.initApp();
    installer.setEnv();
    rdp::setRelaySocketFolder(relayFolder);

    // A record aimed at the host, then the program's own event callback.
    rdptest::EngineConnection connection("127.0.0.1", port, width, height);
    if (!connection.record()) {
        std::fprintf(stderr, "the engine made no connection record\n");
        return 1;
    }
    const int handle = static_cast<int>(connection.handle());
    apiSetRdpClientClientWidthAndHeight(handle, width, height);
    apiSetRdpClientEventCallback(DemoRdpClientEventCallback);

    RemoteDesktopManager registry;
    RemoteConnectInfo record("127.0.0.1:" + std::to_string(port), "", "bench", "", TSize(width, height),
                             RemoteConnectInfo::PrivateCloud, PubCloudConnectedAccount());
    record.title = "client_vs_xfreerdp";
    RdpWindowManager controller(handle, &record);
    controller.setRemoteDesktopManager(&registry);
    SessionEventRoad road(registry, controller, handle);
    setRdpConnectListener(&road);

    // Without a window manager nothing maximizes the window: give it the
    // screen, as maximizing would.
    controller.getWindow()->setGeometry(QGuiApplication::primaryScreen()->geometry());
    controller.showWindow();
    connection.start();
    const int code = installer.execute();
    setRdpConnectListener(nullptr);
    connection.stop();
    return code;
}
