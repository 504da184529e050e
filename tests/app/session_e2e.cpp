// Connection attempts end to end on the real engine and its wrapper: the
// fake platform relaying to the fake agent and the fake cloud host (an RDP
// server with the custom channels), or a platform that never answers.

#include "app/session/RdpManager.h"
#include "app/session/RemoteDesktopManager.h"
#include "app/session/SessionController.h"
#include "engine/agent_test_support.h"
#include "engine/logoff/LogoffThread.h"
#include "engine/loopback_ports.h"
#include "engine/rdp/RdpSession.h"
#include "engine/wrapper/CloudModeChoice.h"
#include "engine/wrapper/RemoteDesktopApi.h"
#include "foundation/log/CommonLog.h"
#include "foundation/settings/CAppSetting.h"
#include "peers/fake_agent_routes.h"
#include "peers/fake_cloud_host.h"
#include "peers/fake_cloud_host_messages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>
#include <string>

using namespace std::chrono_literals;

// FreeRDP 2.11's server keeps the key and certificate it loads for every TLS
// accept (tls_accept never frees them), and fontconfig keeps its caches: the
// libraries' leaks, not the tests'.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    return "leak:tls_accept\nleak:libfontconfig.so\n";
}
// Full stacks for leaks, so the suppression above sees the frames inside
// the libraries.
extern "C" __attribute__((used)) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace {

// One application for the test program (windows and loopers need it), the
// settings read by attempts in a home folder of the test's own, and the
// logger stopped before exit.
class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::setenv("HOME", home.path().toUtf8().constData(), 1);
        app = new QApplication(argc, argv);
        g_cappSetting = new CAppSetting();
    }
    void TearDown() override
    {
        delete g_cappSetting;
        g_cappSetting = nullptr;
        CommonLog::freeInstance();
    }

private:
    QTemporaryDir home;
    int argc = 1;
    char name[16] = "app_e2e";
    char* argv[2] = {name, nullptr};
    QApplication* app = nullptr;
};
::testing::Environment* const appEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment());

// Runs the event loop until condition() holds; false after timeoutMs.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

constexpr const char* kSessionChannel = "7E44265";
// The connection ID names the platform host; the test's resolver maps it to
// the fake platform on 127.0.0.1.
constexpr const char* kConnectionId = "Kplatform1";

// Stands in for the session window: counts windows and frames.
struct Windows {
    std::atomic<int> created{0};
    std::atomic<int> frames{0};
    std::atomic<int> destroyed{0};
};

class CountingController : public SessionController {
public:
    explicit CountingController(std::shared_ptr<Windows> windows) : windows(std::move(windows))
    {
        ++this->windows->created;
    }
    ~CountingController() override { ++windows->destroyed; }
    void setRemoteDesktopManager(RemoteDesktopManager*) override {}
    void setWindowClosedLisetener(RemoteWindowClosedListener*) override {}
    void showWindow() override {}
    void setImageData(int, int, int, unsigned char*) override { ++windows->frames; }
    void rdpStatusChanged(RdpRemoteConnectInfo&) override {}

private:
    std::shared_ptr<Windows> windows;
};

// Notes the event types each handle reported.
class EventTypes : public ConnectListener {
public:
    void statusChanged(RdpRemoteConnectInfo& info) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back({info.rdpCode, info.eventType});
    }
    bool has(int rdpCode, int eventType)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& event : seen) {
            if (event.first == rdpCode && event.second == eventType) {
                return true;
            }
        }
        return false;
    }

private:
    std::mutex mutex;
    std::vector<std::pair<int, int>> seen;
};

// Accepts connections and never says a word.
class SilentPort {
public:
    SilentPort()
    {
        sockaddr_in addr{};
        fd = bindLoopback(&addr);
        ::listen(fd, 16);
        portNumber = ntohs(addr.sin_port);
    }
    ~SilentPort() { ::close(fd); }
    uint16_t port() const { return portNumber; }

private:
    int fd = -1;
    uint16_t portNumber = 0;
};

class SessionE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[] = "/tmp/app-e2e-XXXXXX";
        scratch = ::mkdtemp(path) ? path : "";
        rdp::setRelaySocketFolder(scratch + "/sock");
        ASSERT_TRUE(host.start()) << host.error();
        useShortAgentTimes(false);
        useShortSelectionTimes();
        useShortCloudTimes();
        LogoffTuning& logoff = logoffTuning();
        logoff.confirmStepMs = 200;
        logoff.socketStepMs = 200;
        peers::AgentScript script;
        script.rdpPort = static_cast<uint16_t>(host.port());
        script.apps = sampleApps();
        agent.setScript(script);
        relay = std::make_unique<peers::RelayPlatform>(platform, agent, session);
        ::setenv("QEV_ENGINE_RELAY_FIRST_PORT", std::to_string(freeLoopbackPort()).c_str(), 1);
        peers::ProbeScript probe;
        probe.csPort = 7300;
        platform.setProbe(probe);
        usePlatformPort(platform.port());
        wrapperHostResolver() = [](const std::string& name) {
            return name == kConnectionId ? std::string("127.0.0.1") : std::string();
        };
        sdk_init();
    }
    void TearDown() override
    {
        // Every connection ends before its peers go.
        for (const auto& started : attempts) {
            const int rdpCode = started->getRdpCode();
            if (rdpCode >= 0) {
                closeRemoteDesk(rdpCode);
                EXPECT_TRUE(eventually([rdpCode] { return apiGetRdpClientObject(rdpCode) == nullptr; }, 15000));
            }
        }
        attempts.clear();
        waitUntil([] { return false; }, 50);
        registry.reset();
        relay.reset();
        agent.stop();
        host.stop();
        agentTuning() = AgentTuning{};
        logoffTuning() = LogoffTuning{};
        wrapperHostResolver() = resolveFirstIpv4;
        ::unsetenv("QEV_ENGINE_PRIVATE_PLATFORM_PORT");
        ::unsetenv("QEV_ENGINE_RELAY_FIRST_PORT");
        if (!scratch.empty()) {
            (void)!std::system(("rm -rf '" + scratch + "'").c_str());
        }
    }

    static void usePlatformPort(uint16_t port)
    {
        ::setenv("QEV_ENGINE_PRIVATE_PLATFORM_PORT", std::to_string(port).c_str(), 1);
    }

    void makeRegistry(int timeoutMs)
    {
        RemoteDesktopManager::Options options;
        options.connectTimeoutMs = timeoutMs;
        std::shared_ptr<Windows> counted = windows;
        options.controllerFactory = [counted](int, RemoteConnectInfo*) -> std::unique_ptr<SessionController> {
            return std::make_unique<CountingController>(counted);
        };
        registry = std::make_unique<RemoteDesktopManager>(options);
        registry->addConnectListener(&events);
    }

    // Starts an attempt for the connection ID; its outcome lands in outcome.
    RdpManager* attempt(std::unique_ptr<RdpConnectResult>& outcome)
    {
        attempts.push_back(std::make_unique<RdpManager>(
            registry.get(), [](const std::string&, const std::string&, const std::string&) {}));
        RdpManager* started = attempts.back().get();
        started->enterPriCloudByConnectId(kConnectionId, "passphrase-1",
                                          [&outcome](ReponseResult<RdpConnectResult>& result) {
                                              outcome = std::make_unique<RdpConnectResult>(result.getData());
                                          });
        return started;
    }

    // The registry closed the connection and gave its handle up: the engine
    // frees it once every thread of it has ended.
    void expectAllThreadsEnd(int rdpCode)
    {
        EXPECT_TRUE(eventually([rdpCode] { return apiGetRdpClientObject(rdpCode) == nullptr; }, 15000))
            << "handle " << rdpCode << " is still known";
    }

    std::string scratch;
    fakehost::FakeCloudHost host;
    peers::FakeAgent agent;
    peers::FakePlatform platform;
    peers::FakeSessionService session;
    std::unique_ptr<peers::RelayPlatform> relay;
    std::shared_ptr<Windows> windows = std::make_shared<Windows>();
    EventTypes events;
    std::unique_ptr<RemoteDesktopManager> registry;
    std::vector<std::unique_ptr<RdpManager>> attempts;
};

} // namespace

TEST_F(SessionE2E, AnAttemptConnectsOpensItsWindowAndASecondOneIsRefused)
{
    makeRegistry(60000);
    std::unique_ptr<RdpConnectResult> outcome;
    RdpManager* first = attempt(outcome);
    const int rdpCode = first->getRdpCode();
    ASSERT_GE(rdpCode, 0);
    // The host reports the logon once the client is fully connected.
    ASSERT_TRUE(waitUntil([&] { return events.has(rdpCode, EVENT_HANDLE_CLIENT_VIEW_POST_CONNECT); }, 30000));
    ASSERT_TRUE(host.waitForClient(30s));
    ASSERT_TRUE(host.send(kSessionChannel, fakehost::logonFinished()));
    ASSERT_TRUE(waitUntil([&] { return outcome != nullptr; }, 30000));
    EXPECT_TRUE(outcome->connected) << outcome->message;
    EXPECT_TRUE(outcome->engineOutcome);
    EXPECT_EQ(windows->created.load(), 1);
    EXPECT_EQ(registry->getConnectInfo().count(rdpCode), 1u);

    std::unique_ptr<RdpConnectResult> second;
    attempt(second);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->connected);
    EXPECT_FALSE(second->engineOutcome);
    EXPECT_EQ(second->message, "该账号正在被使用");

    // Closing the window ends the connection and every thread of it.
    registry->remoteWindowClosed(rdpCode);
    EXPECT_TRUE(waitUntil([&] { return windows->destroyed.load() == 1; }));
    expectAllThreadsEnd(rdpCode);
}

TEST_F(SessionE2E, ASilentPlatformEndsInTheTimeoutAndTheConnectionIsClosed)
{
    SilentPort silent;
    usePlatformPort(silent.port());
    // The engine's own selection windows (seconds), so only the registry's
    // time-out can end the attempt.
    selectionTuning() = SelectionTuning{};
    cloudTuning() = CloudTuning{};
    makeRegistry(500);
    std::unique_ptr<RdpConnectResult> outcome;
    RdpManager* started = attempt(outcome);
    const int rdpCode = started->getRdpCode();
    ASSERT_GE(rdpCode, 0);
    ASSERT_TRUE(waitUntil([&] { return outcome != nullptr; }, 20000));
    EXPECT_FALSE(outcome->connected);
    EXPECT_TRUE(outcome->engineOutcome);
    EXPECT_EQ(outcome->message, "连接超时，请重试");
    EXPECT_EQ(windows->created.load(), 0);
    expectAllThreadsEnd(rdpCode);
}
