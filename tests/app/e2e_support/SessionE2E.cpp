#include "app/e2e_support/SessionE2E.h"

#include "build_slowdown.h"
#include "engine/agent_test_support.h"
#include "engine/core/RecordLifetime.h"
#include "engine/logoff/LogoffThread.h"
#include "engine/wrapper/CloudModeChoice.h"
#include "engine/wrapper/RemoteDesktopApi.h"
#include "foundation/log/CommonLog.h"
#include "foundation/settings/CAppSetting.h"
#include "leak_check_pause.h"

#include <QElapsedTimer>
#include <QWidget>

#include <cstdlib>
#include <thread>

namespace session_e2e {

using Clock = std::chrono::steady_clock;

AppEnvironment::AppEnvironment(const char* name, int width, int height)
    : programName(name), screenWidth(width), screenHeight(height)
{
    argv[0] = programName.data();
}

void AppEnvironment::SetUp()
{
    if (screenWidth > 0) {
        ASSERT_TRUE(display.start(screenWidth, screenHeight)) << display.error();
        ::setenv("DISPLAY", display.name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // As the program does (AppInstaller): its windows paint with
        // QPainter, and Mesa's GLX, once loaded, keeps a buffer to the
        // process's end that the leak checker would report.
        ::setenv("QT_XCB_GL_INTEGRATION", "none", 0);
    } else {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ::setenv("HOME", home.path().toUtf8().constData(), 1);
    // Offscreen, the application lives to the process's end (see TearDown),
    // and the screen objects it makes at start are held only by Qt's own
    // statics, which are gone before the leak checker's exit scan.
    {
        const LeakCheckPause paused(screenWidth <= 0);
        app = new QApplication(argc, argv);
    }
    g_cappSetting = new CAppSetting();
}

void AppEnvironment::TearDown()
{
    // As the program's exit: the engine's threads end before what they use
    // goes (a client thread that outlived its stop may still be freeing its
    // client, which the leak check at exit would otherwise report).
    if (!waitForEngineThreads(build_slowdown::scaledMs(10000))) {
        ADD_FAILURE() << "engine threads still running at the end of the program";
    }
    delete g_cappSetting;
    g_cappSetting = nullptr;
    CommonLog::freeInstance();
    // Offscreen, the application lives to the process's end: Qt's offscreen
    // platform loses track of its screen when a GUI application goes.
    if (display.running()) {
        delete app;
        app = nullptr;
        display.stop();
    }
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout, int pollMs)
{
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        QElapsedTimer slice;
        slice.start();
        while (slice.elapsed() < pollMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, pollMs);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return true;
}

void useShortEngineTimes()
{
    useShortAgentTimes(false);
    useShortSelectionTimes();
    useShortCloudTimes();
    LogoffTuning& logoff = logoffTuning();
    logoff.confirmStepMs = 200;
    logoff.socketStepMs = 200;
}

void restoreEngineTimes()
{
    agentTuning() = AgentTuning{};
    logoffTuning() = LogoffTuning{};
    selectionTuning() = SelectionTuning{};
    cloudTuning() = CloudTuning{};
}

::testing::AssertionResult waitForHandleReleased(int rdpCode, std::chrono::milliseconds timeout)
{
    const auto released = [rdpCode] {
        const RdpClientObject* record = apiGetRdpClientObject(rdpCode);
        return record != nullptr && rdpClientClosed(record);
    };
    if (waitUntil(released, timeout)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "handle " << rdpCode << " still has its connection";
}

RemoteDesktopWindow* visibleSessionWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* session = qobject_cast<RemoteDesktopWindow*>(widget); session != nullptr && session->isVisible()) {
            return session;
        }
    }
    return nullptr;
}

Attempt::Attempt(RemoteDesktopManager* registry)
    : manager(std::make_unique<RdpManager>(registry, [](const std::string&, const std::string&, const std::string&) {}))
{}

void Attempt::byConnectionId(const std::string& connectionId, const std::string& passphrase)
{
    manager->enterPriCloudByConnectId(connectionId, passphrase, [this](ReponseResult<RdpConnectResult>& answer) {
        result = std::make_unique<RdpConnectResult>(answer.getData());
    });
}

void Attempt::byListEntry(const RMCConnectInfo& entry, const std::string& uid)
{
    manager->enterPriCloud(entry, uid, [this](ReponseResult<RdpConnectResult>& answer) {
        result = std::make_unique<RdpConnectResult>(answer.getData());
    });
}

::testing::AssertionResult Attempt::waitForOutcome(std::chrono::milliseconds timeout)
{
    if (waitUntil([this] { return result != nullptr; }, timeout)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no outcome for handle " << rdpCode();
}

::testing::AssertionResult Attempt::waitForConnected(std::chrono::milliseconds timeout)
{
    ::testing::AssertionResult answered = waitForOutcome(timeout);
    if (!answered) {
        return answered;
    }
    if (result->connected) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "not connected: " << result->message;
}

PlatformRoad::PlatformRoad(int rdpPort)
{
    aimAgentAt(rdpPort);
    relay = std::make_unique<peers::RelayPlatform>(platform, agent, session);
    ::setenv("QEV_ENGINE_RELAY_FIRST_PORT", std::to_string(freeLoopbackPort()).c_str(), 1);
    peers::ProbeScript probe;
    probe.csPort = 7300;
    platform.setProbe(probe);
    usePlatformPort(platform.port());
    wrapperHostResolver() = [](const std::string& name) {
        return name == kConnectionId ? std::string("127.0.0.1") : std::string();
    };
}

PlatformRoad::~PlatformRoad()
{
    relay.reset();
    agent.stop();
    wrapperHostResolver() = resolveFirstIpv4;
    ::unsetenv("QEV_ENGINE_PRIVATE_PLATFORM_PORT");
    ::unsetenv("QEV_ENGINE_RELAY_FIRST_PORT");
}

void PlatformRoad::aimAgentAt(int rdpPort)
{
    peers::AgentScript script;
    script.rdpPort = static_cast<uint16_t>(rdpPort);
    script.apps = sampleApps();
    agent.setScript(script);
}

void PlatformRoad::usePlatformPort(uint16_t port)
{
    ::setenv("QEV_ENGINE_PRIVATE_PLATFORM_PORT", std::to_string(port).c_str(), 1);
}

} // namespace session_e2e
