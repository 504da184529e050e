// Sessions cost nothing once they end: the program's registry, attempt and
// session window (offscreen) on the real engine open a session on the local
// stack program (a process of its own, so its memory is not counted here)
// and close its window, twenty times in one process. Every session's engine
// handle must be gone afterwards, and the process's memory, descriptors and
// threads must stay where the first session left them.

#include "build_slowdown.h"
#include "app/e2e_support/SessionE2E.h"
#include "e2e/support/LocalStack.h"
#include "engine/agent_test_support.h"
#include "engine/rdp/session/RdpSession.h"
#include "engine/wrapper/RemoteDesktopApi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// FreeRDP's one-off method table of its TLS layer and fontconfig's caches
// live to the process's end: the libraries' own, not the sessions'.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    return "leak:BIO_meth_new\nleak:libfontconfig.so\n";
}
// ASan keeps freed memory in quarantine (256 MiB by default), which would
// read as growth here: a small one still catches use after free of recent
// blocks. Full stacks, so the suppressions above see the libraries' frames.
extern "C" __attribute__((used)) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0:quarantine_size_mb=8:thread_local_quarantine_size_kb=256";
}

namespace {

using namespace std::chrono_literals;

#if defined(QEV_TEST_BUILD_ADDRESS_SANITIZER)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr int kSessions = 20;
// Noise of the allocators between two equal cycles; one session's client
// alone takes more than this (its frame buffer is 3 MiB at 1024 x 768). The
// sanitizer's allocator keeps more of its own per-thread caches.
constexpr long kRssSlackKiB = kSanitized ? 12 * 1024 : 6 * 1024;
// Connecting through the platform, agent and RDP and logging off again take
// seconds; generous for a loaded machine with sanitizers.
constexpr std::chrono::milliseconds kConnectWait{60000};
constexpr std::chrono::milliseconds kEndWait{60000};

using session_e2e::waitUntil;

// Offscreen windows and loopers need the application.
::testing::Environment* const appEnvironment =
    ::testing::AddGlobalTestEnvironment(new session_e2e::AppEnvironment("app_session_leak_e2e"));

int entriesOf(const char* folder)
{
    int count = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (const dirent* entry = ::readdir(dir)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(dir);
    }
    return count;
}

long rssKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

struct ProcessCost {
    long rss = 0;
    int descriptors = 0; // the opendir of the count itself included, every time alike
    int threads = 0;
    static ProcessCost now() { return {rssKiB(), entriesOf("/proc/self/fd"), entriesOf("/proc/self/task")}; }
};

// The session window, shown or not.
RemoteDesktopWindow* sessionWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<RemoteDesktopWindow*>(widget)) {
            return window;
        }
    }
    return nullptr;
}

// The service's list entry of desk K1001 as the login reply gives it.
RMCConnectInfo deskEntry()
{
    RMCConnectInfo entry;
    entry.uid = "1001";
    entry.connectId = "K1001";
    entry.connectCode = "c1";
    entry.secretKey = "s1";
    entry.connectRemark = "财务";
    return entry;
}

class SessionLeakE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LocalStack::available()) << "this build has no local_stack_main";
        ASSERT_TRUE(logs.isValid());
        rdp::setRelaySocketFolder(logs.path().toStdString() + "/sock");
        stack = std::make_unique<LocalStack>(logs.path());
        ASSERT_TRUE(stack->start()) << "the local stack did not come up";
        const QMap<QString, QString> environment = stack->clientEnvironment();
        for (auto it = environment.begin(); it != environment.end(); ++it) {
            ::setenv(it.key().toUtf8().constData(), it.value().toUtf8().constData(), 1);
        }
        session_e2e::useShortEngineTimes();
        sdk_init();
        registry = std::make_unique<RemoteDesktopManager>();
    }
    void TearDown() override
    {
        if (RemoteDesktopWindow* window = sessionWindow()) {
            window->close();
        }
        waitUntil([] { return sessionWindow() == nullptr; }, kEndWait);
        EXPECT_TRUE(waitForEngineThreads(static_cast<int>(kEndWait.count())));
        registry.reset();
        stack.reset();
        session_e2e::restoreEngineTimes();
    }

    // Opens the session and closes its window, as a user does; the handle.
    int openAndClose()
    {
        auto attempt = std::make_unique<session_e2e::Attempt>(registry.get());
        attempt->byListEntry(deskEntry(), "1001");
        const int rdpCode = attempt->rdpCode();
        EXPECT_TRUE(attempt->waitForConnected(kConnectWait));
        attempt.reset();
        RemoteDesktopWindow* window = sessionWindow();
        EXPECT_NE(window, nullptr);
        if (window != nullptr) {
            window->close();
        }
        return rdpCode;
    }

    // The session is over: its window is gone, the engine has freed its
    // connection (the handle still answers), and the threads of its end
    // have ended.
    void expectGone(int rdpCode)
    {
        EXPECT_TRUE(waitUntil([] { return sessionWindow() == nullptr; }, kEndWait));
        EXPECT_TRUE(session_e2e::waitForHandleReleased(rdpCode, kEndWait));
        EXPECT_TRUE(waitForEngineThreads(static_cast<int>(kEndWait.count())));
    }

    QTemporaryDir logs;
    std::unique_ptr<LocalStack> stack;
    std::unique_ptr<RemoteDesktopManager> registry;
};

} // namespace

TEST_F(SessionLeakE2E, TwentySessionsOpenedAndClosedLeaveNothingBehind)
{
    std::vector<ProcessCost> costs;
    for (int i = 0; i < kSessions && !HasFailure(); ++i) {
        const int rdpCode = openAndClose();
        expectGone(rdpCode);
        // Descriptors and threads of a session close asynchronously (the
        // relay's sockets, the release's own thread): wait for the counts of
        // the first cycle rather than take a snapshot.
        if (!costs.empty()) {
            const ProcessCost& first = costs.front();
            waitUntil(
                [&first] {
                    const ProcessCost cost = ProcessCost::now();
                    return cost.descriptors <= first.descriptors && cost.threads <= first.threads;
                },
                kEndWait);
        }
        costs.push_back(ProcessCost::now());
        const ProcessCost& cost = costs.back();
        std::printf("session %2d (handle %d): RSS %ld KiB, %d descriptors, %d threads\n", i + 1, rdpCode, cost.rss,
                    cost.descriptors, cost.threads);
    }
    ASSERT_EQ(costs.size(), static_cast<size_t>(kSessions));
    const ProcessCost& first = costs.front();
    const ProcessCost& last = costs.back();
    std::printf("after %d sessions: RSS %+ld KiB, %+d descriptors, %+d threads against the first\n", kSessions,
                last.rss - first.rss, last.descriptors - first.descriptors, last.threads - first.threads);
    // Fewer than after the first is no leak: a thread of its end may still
    // have been on its way out when the first was counted.
    EXPECT_LE(last.descriptors, first.descriptors);
    EXPECT_LE(last.threads, first.threads);
    EXPECT_LE(last.rss - first.rss, kRssSlackKiB);
}
