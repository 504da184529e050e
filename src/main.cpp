// The program: start-up, the single running copy, the event loop, shut-down.
//
// main thread: everything here. Beside it run the logger's two threads, the
// hand-over service's thread (started once this process is the running copy)
// and whatever the background checks start.
#include "app/startup/AppInstaller.h"
#include "app/startup/InstanceStart.h"
#include "app/startup/StartupFacts.h"
#include "app/update/GlobalManager.h"
#include "app/weblaunch/HandleURLEvent.h"
#include "engine/wrapper/RemoteDesktopApi.h"
#include "foundation/device/DeviceUtils.h"
#include "foundation/gui/AppUtils.h"
#include "foundation/log/CommonLog.h"
#include "foundation/looper/MainLooper.h"
#include "foundation/settings/CAppSetting.h"
#include "service/net/CppUrlManager.h"
#include "service/net/RequestWorkers.h"
#include "windows/main/MainWindow.h"
#include "app/session/SessionRdpEntryProvider.h"
#include "service/presenters/RdpEntry.h"

#include <curl/curl.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Opens a main window for every second start's argument, on the main thread.
MainLooper* startMainWindowHandler = nullptr;

// How long shut-down waits for service requests still inside libcurl.
constexpr std::chrono::seconds kRequestDrain{3};
// How long shut-down waits for the engine's threads: a session whose window
// closed last is still logging off (the log-off gives its RDP client 5 s).
constexpr std::chrono::seconds kEngineDrain{10};

// Large buffers (the pictures and font data read at start, the RDP
// client's connect-time buffers) go back to the system when they are freed.
// By default glibc raises its mmap threshold to the largest buffer freed so
// far, so that later buffers of that size stay in its heaps for good: about
// 8 MiB more resident memory for a session. A running session seldom
// allocates buffers that large (a thread's stack).
constexpr int kLargeBufferBytes = 128 * 1024;

void onNewWindowRequest()
{
    JsonValue argument;
    if (startMainWindowHandler->takeOldestJsonValue(argument)) {
        std::printf("startMainWindowHandler kaishi %s \n", argument.stringValue.c_str());
        g_installer->startMainWindow(false);
    }
}

// Stops the log upload and releases libcurl once no request worker is inside
// it and the engine's threads have ended. Threads that outlast the waits are
// abandoned: the process ends at once, without running the library clean-ups
// (OpenSSL's at exit among them) they may still be using.
void end()
{
    GlobalManager::finishInstance();
    const bool engineEnded =
        waitForEngineThreads(int(std::chrono::duration_cast<std::chrono::milliseconds>(kEngineDrain).count()));
    CommonLog::instance()->stopUpload();
    if (!engineEnded) {
        CommonLog::instance()->log(WARN, "end", "engine threads still running at exit; libraries left as they are");
        std::fflush(stdout);
        ::_exit(0);
    }
    if (request_workers::shutDown(kRequestDrain)) {
        curl_global_cleanup();
        return;
    }
    CommonLog::instance()->log(WARN, "end", "%d service requests still running at exit; libcurl left as it is",
                               request_workers::running());
    std::fflush(stdout);
    ::_exit(0);
}

void goMain()
{
    // The settings are read again; nothing holds the first object any more.
    const std::unique_ptr<CAppSetting> first(g_cappSetting);
    g_cappSetting = new CAppSetting();
    CppUrlManager::instance()->init();
    g_installer->initApp();
    const std::string host = DeviceUtils::prettyProductName();
    CommonLog::instance()->setHost(host);
    CommonLog::instance()->setDevice(g_cappSetting->getDeviceId());
    CommonLog::instance()->setConsoleLevel(NOTICE);
    if (DeviceUtils::getPlatform() == DeviceUtils::kPlatformLinux) {
        const char* inputMethod = std::getenv("QT_IM_MODULE");
        CommonLog::instance()->log(WARN, "goMain", "QT_IM_MODULE %s", inputMethod ? inputMethod : "");
    }
    CommonLog::instance()->log(DEBUG, "goMain", "初始化日志,platform :%s", host.c_str());
    // The presenters reach the session core's connection attempts through
    // this provider; it lives as long as the program.
    static SessionRdpEntryProvider sessionEntries;
    RdpEntryProvider::install(&sessionEntries);
    AppInstaller::setMainWindowFactory([](QWidget* parent, bool first) {
        auto* window = new MainWindow(parent, first);
#ifdef QEV_FIRST_SHOW_MODE
        // Only a test build of the program opens another page first (the
        // private-cloud page, which none of the program's own menus opens).
        window->setShowMode(QEV_FIRST_SHOW_MODE);
#endif
        return window;
    });
    // Dormant: nothing starts the URL-scheme listener.
    g_installer->setUrlEventInstall([] { HandleURLEvent::share()->install(); });
    g_installer->startMainWindow(true);
    GlobalManager* manager = GlobalManager::getInstance();
    manager->checkUpdataInfoAndShowWarning({});
    manager->setLogLevel();
    manager->plateCheckCerUpdate();
    g_installer->execute();
}

} // namespace

int main(int argc, char* argv[])
{
    // A fixed threshold also keeps glibc from adjusting it later.
    mallopt(M_MMAP_THRESHOLD, kLargeBufferBytes);
    // Before any other thread: the engine sets environment variables here.
    sdk_init();
    AppInstaller::setEnv();
    curl_global_init(CURL_GLOBAL_ALL);
    CommonLog::initInstance();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    CommonLog::instance()->log(DEBUG, "main", "===Entry CommonLog::initInstance=== %s ", tlsLibraryVersion().c_str());

    g_cappSetting = new CAppSetting();
    const std::string kernel = DeviceUtils::kernelType();
    const std::string product = DeviceUtils::prettyProductName();
    std::printf("sysInfo %s \n", product.c_str());
    apiInitDeviceInfo(kernel.c_str(), product.c_str());
    // Written only when it changes: every write is flushed to disk.
    const int radius = windowRadiusForProduct(product);
    if (g_cappSetting->getWindowRadius() != radius) {
        g_cappSetting->setWindowRadius(radius);
    }
    AppUtils::createShortcut();

    AppInstaller installer(argc, argv);
    g_installer = &installer;
    const std::string argument = argc >= 2 ? argv[1] : "";
    int portFoundFree = 0;
    if (onStartClient(argument, portFoundFree)) {
        end();
        return 0;
    }

    // The looper exists before the service can hand it anything.
    startMainWindowHandler = new MainLooper(onNewWindowRequest);
    std::unique_ptr<SingleInstanceServer> service = onStartService(
        [](const std::string& text) {
            startMainWindowHandler->addCarry(JsonValue(text));
            startMainWindowHandler->addTask();
        },
        argument, portFoundFree);
    // A copy started at the same moment listened first and took the argument.
    if (service->handedOver()) {
        end();
        return 0;
    }

    goMain();

    service->stop();
    end();
    return 0;
}
