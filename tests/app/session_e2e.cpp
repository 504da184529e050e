// Connection attempts end to end on the real engine and its wrapper: the
// fake platform relaying to the fake agent and the fake cloud host (an RDP
// server with the custom channels), or a platform that never answers.

#include "app/e2e_support/SessionE2E.h"
#include "app/session/SessionController.h"
#include "engine/agent_test_support.h"
#include "engine/loopback_ports.h"
#include "engine/rdp/session/RdpSession.h"
#include "engine/wrapper/RemoteDesktopApi.h"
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

using session_e2e::PlatformRoad;
using session_e2e::waitUntil;

// Windows and loopers need the application.
::testing::Environment* const appEnvironment =
    ::testing::AddGlobalTestEnvironment(new session_e2e::AppEnvironment("app_e2e"));

constexpr const char* kSessionChannel = "7E44265";
// The connection ID names the platform host; the test's resolver maps it to
// the fake platform on 127.0.0.1.
constexpr const char* kConnectionId = PlatformRoad::kConnectionId;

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
        ASSERT_TRUE(scratch.isValid());
        rdp::setRelaySocketFolder(scratch.path().toStdString() + "/sock");
        ASSERT_TRUE(host.start()) << host.error();
        session_e2e::useShortEngineTimes();
        road = std::make_unique<PlatformRoad>(host.port());
        sdk_init();
    }
    void TearDown() override
    {
        // Every connection ends before its peers go.
        for (const auto& started : attempts) {
            const int rdpCode = started->rdpCode();
            if (rdpCode >= 0) {
                closeRemoteDesk(rdpCode);
                EXPECT_TRUE(session_e2e::waitForHandleReleased(rdpCode, 15s));
            }
        }
        attempts.clear();
        waitUntil([] { return false; }, 50ms);
        registry.reset();
        road.reset();
        host.stop();
        session_e2e::restoreEngineTimes();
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

    // Starts an attempt for the connection ID.
    session_e2e::Attempt* attempt()
    {
        attempts.push_back(std::make_unique<session_e2e::Attempt>(registry.get()));
        session_e2e::Attempt* started = attempts.back().get();
        started->byConnectionId(kConnectionId, "passphrase-1");
        return started;
    }

    // The registry closed the connection and gave its handle up: the engine
    // frees it once every thread of it has ended.
    void expectAllThreadsEnd(int rdpCode) { EXPECT_TRUE(session_e2e::waitForHandleReleased(rdpCode, 15s)); }

    QTemporaryDir scratch;
    fakehost::FakeCloudHost host;
    std::unique_ptr<PlatformRoad> road;
    std::shared_ptr<Windows> windows = std::make_shared<Windows>();
    EventTypes events;
    std::unique_ptr<RemoteDesktopManager> registry;
    std::vector<std::unique_ptr<session_e2e::Attempt>> attempts;
};

} // namespace

TEST_F(SessionE2E, AnAttemptConnectsOpensItsWindowAndASecondOneIsRefused)
{
    makeRegistry(60000);
    session_e2e::Attempt* first = attempt();
    const int rdpCode = first->rdpCode();
    ASSERT_GE(rdpCode, 0);
    // The host reports the logon once the client is fully connected.
    ASSERT_TRUE(waitUntil([&] { return events.has(rdpCode, EVENT_HANDLE_CLIENT_VIEW_POST_CONNECT); }, 30s));
    ASSERT_TRUE(host.waitForClient(30s));
    ASSERT_TRUE(host.send(kSessionChannel, fakehost::logonFinished()));
    ASSERT_TRUE(first->waitForOutcome(30s));
    const RdpConnectResult* outcome = first->outcome();
    EXPECT_TRUE(outcome->connected) << outcome->message;
    EXPECT_TRUE(outcome->engineOutcome);
    EXPECT_EQ(windows->created.load(), 1);
    EXPECT_EQ(registry->getConnectInfo().count(rdpCode), 1u);

    const RdpConnectResult* second = attempt()->outcome();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->connected);
    EXPECT_FALSE(second->engineOutcome);
    EXPECT_EQ(second->message, "该账号正在被使用");

    // Closing the window ends the connection and every thread of it.
    registry->remoteWindowClosed(rdpCode);
    EXPECT_TRUE(waitUntil([&] { return windows->destroyed.load() == 1; }, 5s));
    expectAllThreadsEnd(rdpCode);
}

TEST_F(SessionE2E, ASilentPlatformEndsInTheTimeoutAndTheConnectionIsClosed)
{
    SilentPort silent;
    PlatformRoad::usePlatformPort(silent.port());
    // The engine's own selection windows (seconds), so only the registry's
    // time-out can end the attempt.
    selectionTuning() = SelectionTuning{};
    cloudTuning() = CloudTuning{};
    makeRegistry(500);
    session_e2e::Attempt* started = attempt();
    const int rdpCode = started->rdpCode();
    ASSERT_GE(rdpCode, 0);
    ASSERT_TRUE(started->waitForOutcome(20s));
    const RdpConnectResult* outcome = started->outcome();
    EXPECT_FALSE(outcome->connected);
    EXPECT_TRUE(outcome->engineOutcome);
    EXPECT_EQ(outcome->message, "连接超时，请重试");
    EXPECT_EQ(windows->created.load(), 0);
    expectAllThreadsEnd(rdpCode);
}
