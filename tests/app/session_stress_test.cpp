// The registry under load: eight engine threads raise 100 000 events while
// the main thread adds and removes listeners, opens and closes session
// windows and re-keys them. No event of an open session may be lost, no
// removed listener or closed controller may be called, and the sanitizers
// (this test also runs under ThreadSanitizer) must stay silent.

#include "app/session/RemoteDesktopManager.h"
#include "app/support/FakeEngine.h"
#include "app/support/SessionTestSupport.h"
#include "foundation/qt_test_app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kEngineThreads = 8;
constexpr int kEventsPerThread = 12500;
constexpr int kLongSessions = 4;
constexpr int kShortSessions = 4;

// Counts what reached the controllers of one handle set.
struct Deliveries {
    std::map<int, std::atomic<long>> perHandle; // the long sessions' handles
    std::atomic<long> others{0};
    std::atomic<int> alive{0};
    // The controller of each handle; main thread only.
    std::map<int, SessionController*> byHandle;
};

class CountingController : public SessionController {
public:
    CountingController(std::shared_ptr<Deliveries> deliveries, int rdpCode)
        : deliveries(std::move(deliveries)), rdpCode(rdpCode)
    {
        ++this->deliveries->alive;
        this->deliveries->byHandle[rdpCode] = this;
    }
    ~CountingController() override
    {
        closed = true;
        --deliveries->alive;
    }
    void setRemoteDesktopManager(RemoteDesktopManager*) override {}
    void setWindowClosedLisetener(RemoteWindowClosedListener*) override {}
    void showWindow() override {}
    void setImageData(int, int, int, unsigned char* buffer) override { count(buffer != nullptr); }
    void rdpStatusChanged(RdpRemoteConnectInfo&) override { count(true); }

private:
    void count(bool ok)
    {
        EXPECT_FALSE(closed.load());
        EXPECT_TRUE(ok);
        auto found = deliveries->perHandle.find(rdpCode);
        if (found != deliveries->perHandle.end()) {
            ++found->second;
        } else {
            ++deliveries->others;
        }
    }

    std::shared_ptr<Deliveries> deliveries;
    const int rdpCode;
    std::atomic<bool> closed{false};
};

// A listener that must never be called once its removal has returned.
class ShortLivedListener final : public ConnectListener {
public:
    explicit ShortLivedListener(std::atomic<int>& lateCalls) : lateCalls(lateCalls) {}
    void statusChanged(RdpRemoteConnectInfo&) override
    {
        if (removed.load()) {
            ++lateCalls;
        }
    }
    std::atomic<bool> removed{false};

private:
    std::atomic<int>& lateCalls;
};

// Counts the events of the long sessions, which stay open throughout, apart
// from the others: an event of a handle that was just closed may meet a
// connect call and its bounded buffer, and is of no use to anyone.
class CountingListener : public ConnectListener {
public:
    void statusChanged(RdpRemoteConnectInfo& info) override
    {
        const std::vector<int>* open = openHandles.load();
        const bool ofOpen = open != nullptr && std::find(open->begin(), open->end(), info.rdpCode) != open->end();
        ++(ofOpen ? ofOpenSessions : ofOthers);
    }
    // Set once the open sessions are known; not changed afterwards.
    std::atomic<const std::vector<int>*> openHandles{nullptr};
    std::atomic<long> ofOpenSessions{0};
    std::atomic<long> ofOthers{0};
};

} // namespace

TEST_F(RegistryTest, EightEngineThreadsAgainstListenerAndWindowChurn)
{
    auto deliveries = std::make_shared<Deliveries>();
    RemoteDesktopManager::Options options;
    options.connectTimeoutMs = 600000;
    options.controllerFactory = [deliveries](int rdpCode, RemoteConnectInfo*) -> std::unique_ptr<SessionController> {
        return std::make_unique<CountingController>(deliveries, rdpCode);
    };
    makeRegistry(options);
    CountingListener everything;
    registry->addConnectListener(&everything);

    // Long sessions stay open with a frame; short ones come and go.
    std::vector<int> longSessions;
    for (int i = 0; i < kLongSessions; ++i) {
        const int rdpCode = connect("KL" + std::to_string(i));
        fake_engine::setFrame(rdpCode, 32, 32);
        fake_engine::deliver(engineEvent(rdpCode, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
        deliveries->perHandle[rdpCode] = 0;
        longSessions.push_back(rdpCode);
    }
    for (int rdpCode : longSessions) {
        registry->startRemoteDesktop(rdpCode);
        deliveries->perHandle[rdpCode] = 0;
    }
    everything.openHandles = &longSessions;
    const long openEventsBefore = everything.ofOpenSessions.load();
    const long otherEventsBefore = everything.ofOthers.load();
    std::vector<std::atomic<int>> shortSessions(kShortSessions);
    for (int i = 0; i < kShortSessions; ++i) {
        shortSessions[i] = connect("KS" + std::to_string(i));
    }

    std::atomic<int> runningThreads{kEngineThreads};
    std::vector<std::thread> engineThreads;
    for (int t = 0; t < kEngineThreads; ++t) {
        engineThreads.emplace_back([&, t]() {
            for (int i = 0; i < kEventsPerThread; ++i) {
                const int pick = (t + i) % (kLongSessions + kShortSessions);
                if (pick < kLongSessions) {
                    const int type = i % 3 == 0 ? EVENT_HANDLE_ON_HEARTBEAT : EVENT_HANDLE_REDRAW_ACTION;
                    fake_engine::deliver(engineEvent(longSessions[pick], type, CLI_STATUS_CONNECTED));
                } else {
                    // Still connecting as far as the engine is concerned.
                    fake_engine::deliver(engineEvent(shortSessions[pick - kLongSessions].load(),
                                                     EVENT_HANDLE_ON_HEARTBEAT, CLI_STATUS_CONNECTING));
                }
            }
            --runningThreads;
        });
    }

    std::atomic<int> lateCalls{0};
    int round = 0;
    while (runningThreads.load() > 0) {
        auto listener = std::make_unique<ShortLivedListener>(lateCalls);
        registry->addConnectListener(listener.get());
        const int slot = round % kShortSessions;
        const int rdpCode = shortSessions[slot].load();
        switch (round % 3) {
        case 0: // the window opens
            registry->startRemoteDesktop(rdpCode);
            break;
        case 1: { // a reconnect moves the window to a new handle
            RMCConnectInfo entry = listEntry("KS" + std::to_string(slot));
            registry->destroyRdpCode(rdpCode);
            const int newCode = registry->loginPrivateCloud(entry, "dev", "/s", 800, 600, false, "KS");
            // As the controller does it: it hands itself over.
            SessionController* controller = deliveries->byHandle[rdpCode];
            registry->updateWindowManagerRdpCode(rdpCode, newCode, controller);
            deliveries->byHandle[newCode] = controller;
            shortSessions[slot] = newCode;
            break;
        }
        default: // the window closes; the user connects again
            registry->remoteWindowClosed(rdpCode);
            deliveries->byHandle.erase(rdpCode);
            shortSessions[slot] = connect("KS" + std::to_string(slot));
            break;
        }
        registry->removeConnectListener(listener.get());
        listener->removed = true;
        listener.reset();
        QCoreApplication::processEvents();
        ++round;
    }
    for (std::thread& thread : engineThreads) {
        thread.join();
    }

    long longDeliveries = 0;
    long expectedPerSession = 0;
    for (int rdpCode : longSessions) {
        longDeliveries += deliveries->perHandle[rdpCode].load();
    }
    for (int t = 0; t < kEngineThreads; ++t) {
        for (int i = 0; i < kEventsPerThread; ++i) {
            expectedPerSession += (t + i) % (kLongSessions + kShortSessions) < kLongSessions ? 1 : 0;
        }
    }
    EXPECT_EQ(longDeliveries, expectedPerSession);
    EXPECT_EQ(everything.ofOpenSessions.load() - openEventsBefore, expectedPerSession);
    const long sentToOthers = long(kEngineThreads) * kEventsPerThread - expectedPerSession;
    EXPECT_LE(everything.ofOthers.load() - otherEventsBefore, sentToOthers);
    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_GT(round, 0);
    for (int rdpCode : longSessions) {
        registry->remoteWindowClosed(rdpCode);
    }
    for (auto& rdpCode : shortSessions) {
        registry->remoteWindowClosed(rdpCode.load());
    }
    EXPECT_TRUE(waitUntil([&] { return deliveries->alive.load() == 0; }));
}
