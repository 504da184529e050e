// The session registry on the fake engine: connect time-out, duplicate
// refusal, signing, dispatch to listeners and controllers, windows and
// re-keying, and the lifetime of listeners under concurrent events.

#include "app/session/RemoteDesktopManager.h"
#include "foundation/qt_test_app.h"
#include "app/support/FakeEngine.h"
#include "app/support/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Builds the exact fields the registry's time-out must report: the handle, connect-failed status,
// the time-out text and -1 in the other numeric slots. Tests compare whole EventFields with ==, so
// each -1 has to match as well.
const EventFields timeoutEvent(int rdpCode)
{
    return EventFields{rdpCode, -1, CLI_STATUS_CONNECT_FAILED, -1, -1, "连接超时，请重试"};
}

// Counts how many times the fake engine was asked to close this handle. A count rather than a yes
// or no lets tests tell one close from a repeated one; the late-status test below expects exactly
// two.
int closesOf(int64_t rdpCode)
{
    int closes = 0;
    for (int64_t closed : fake_engine::closedHandles()) {
        closes += closed == rdpCode ? 1 : 0;
    }
    return closes;
}

// Status 3 reported in time, then the window the attempt asks for.
void establish(RemoteDesktopManager& registry, int rdpCode)
{
    // The connected status has to come first: a window started after a failure, or with no status
    // yet, gets no controller (see AConnectionThatFailsBeforeAWindowLeavesNoRecord).
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED, 0, 0, "连接成功"));
    registry.startRemoteDesktop(rdpCode);
}

} // namespace

// --- Connect time-out ---

TEST_F(RegistryTest, TimeoutClosesTheConnectionAndTellsEveryListenerInOrderButNoController)
{
    // The registry is armed with the fixture's short kTimeoutMs, and the waits below are given as
    // multiples of it.
    makeTimingOutRegistry();
    std::vector<int> order;
    std::mutex orderMutex;
    RecordingListener first([&](RdpRemoteConnectInfo&) {
        std::lock_guard<std::mutex> lock(orderMutex);
        order.push_back(1);
    });
    RecordingListener second([&](RdpRemoteConnectInfo&) {
        std::lock_guard<std::mutex> lock(orderMutex);
        order.push_back(2);
    });
    registry->addConnectListener(&first);
    registry->addConnectListener(&second);

    // K1 is the attempt that will time out. K2 is a second connection, opened into a window so a
    // controller exists that could wrongly receive K1's time-out.
    const int rdpCode = connect("K1");
    // A session of another connection is open, so a controller exists.
    const int other = connect("K2");
    establish(*registry, other);
    // The start and connecting events are not an answer, so K1's timer stays armed.
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_CLIENT_START_ACTION, CLI_STATUS_START_CONN));
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_LOGIN_MSG_COMMAND, CLI_STATUS_CONNECTING, 200));
    // The listeners have already seen K2's status and K1's start and connecting events. Waiting
    // for the count to grow past this snapshot therefore catches only the time-out event.
    const size_t before = first.count();

    ASSERT_TRUE(waitUntil([&] { return first.count() > before; }, 5000));
    EXPECT_EQ(first.events().back(), timeoutEvent(rdpCode));
    EXPECT_EQ(second.events().back(), timeoutEvent(rdpCode));
    EXPECT_EQ(closesOf(rdpCode), 1);
    {
        std::lock_guard<std::mutex> lock(orderMutex);
        ASSERT_GE(order.size(), 2u);
        // Only the last two entries belong to the time-out; earlier events appended to order too.
        // The order 1 then 2 is the order the listeners were added in.
        EXPECT_EQ(std::vector<int>(order.end() - 2, order.end()), (std::vector<int>{1, 2}));
    }
    {
        std::lock_guard<std::mutex> lock(controllers->mutex);
        // No event carrying the timed-out handle may reach a controller; K2's own events are
        // allowed.
        for (const EventFields& seen : controllers->events) {
            EXPECT_NE(seen.rdpCode, rdpCode) << seen;
        }
    }
    // It fires once, and the timed-out connection is no session.
    spinFor(3 * kTimeoutMs);
    // Still one close after three time-out periods, so the timer is not re-armed after firing.
    EXPECT_EQ(closesOf(rdpCode), 1);
    EXPECT_EQ(registry->getConnectInfo().count(rdpCode), 0u);
}

TEST_F(RegistryTest, AConnectionThatAnswersInTimeNeverTimesOut)
{
    // Each of these four statuses counts as an answer. The registry and the fake engine are
    // rebuilt every round so handles, closes and listeners do not carry over.
    for (int status : {CLI_STATUS_CONNECTED, CLI_STATUS_CONNECT_FAILED, CLI_STATUS_DISCONNECTED, CLI_STATUS_KICKOFF}) {
        SCOPED_TRACE(status);
        makeTimingOutRegistry();
        RecordingListener listener;
        registry->addConnectListener(&listener);
        const int rdpCode = connect("K1");
        fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_CON_ERROR, status));
        // Three periods give a still-armed timer ample room to fire and show up as a time-out text
        // or a close.
        spinFor(3 * kTimeoutMs);
        for (const EventFields& seen : listener.events()) {
            EXPECT_NE(seen.text, "连接超时，请重试");
        }
        EXPECT_EQ(closesOf(rdpCode), 0);
        // The registry goes before the fake engine is reset, so the next round starts with no old
        // listener registered and no old handle recorded.
        registry.reset();
        fake_engine::reset();
    }
}

TEST_F(RegistryTest, StatusThreeJustBeforeAnOverdueTimeoutWinsWhicheverRunsFirst)
{
    makeTimingOutRegistry();
    RecordingListener listener;
    registry->addConnectListener(&listener);
    const int rdpCode = connect("K1");
    // The end request is queued by the engine thread; the timer becomes due
    // before the main thread looks at either.
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    // Sleeping instead of spinning keeps the main loop idle, so the queued status and the overdue
    // timer are both pending when spinFor runs them in whatever order. Either order must yield one
    // event and no close.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kTimeoutMs));
    spinFor(2 * kTimeoutMs);
    EXPECT_EQ(listener.events().size(), 1u);
    EXPECT_EQ(closesOf(rdpCode), 0);
    // The answer won the race, so its window still opens as a session.
    registry->startRemoteDesktop(rdpCode);
    EXPECT_EQ(registry->getConnectInfo().count(rdpCode), 1u);
}

TEST_F(RegistryTest, StatusThreeAfterTheTimeoutIsClosedAndSeenByNobody)
{
    makeTimingOutRegistry();
    RecordingListener listener;
    registry->addConnectListener(&listener);
    const int rdpCode = connect("K1");
    // With no event raised, the single event is the time-out itself, which already closed the
    // handle once.
    ASSERT_TRUE(waitUntil([&] { return listener.count() == 1; }));
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    // The late connected status is not passed on, and the registry closes the handle a second
    // time, so closesOf counts 2.
    EXPECT_EQ(listener.count(), 1u);
    EXPECT_EQ(closesOf(rdpCode), 2);
}

TEST_F(RegistryTest, NoHandleMeansNothingRecordedAndNothingArmed)
{
    makeTimingOutRegistry();
    RecordingListener listener;
    registry->addConnectListener(&listener);
    // Both connect calls get -1 from the engine. The test then checks that nothing was recorded,
    // no timer fires and no close is asked for.
    fake_engine::scriptHandles({-1, -1});
    EXPECT_EQ(connect("K1"), -1);
    EXPECT_EQ(connect("K1"), -1);
    spinFor(3 * kTimeoutMs);
    EXPECT_EQ(listener.count(), 0u);
    EXPECT_TRUE(fake_engine::closedHandles().empty());
}

// --- Events reported before the handle is known, and the session list ---

TEST_F(RegistryTest, EventsRaisedInsideTheConnectCallReachTheListeners)
{
    makeTimingOutRegistry();
    RecordingListener listener;
    registry->addConnectListener(&listener);
    // The engine's threads start inside the connect call and may connect
    // before the call has returned.
    fake_engine::onConnect([](int handle) {
        fake_engine::raise(engineEvent(handle, EVENT_HANDLE_CLIENT_START_ACTION, CLI_STATUS_START_CONN));
        fake_engine::raise(engineEvent(handle, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    });
    const int rdpCode = connect("K1");
    // Both events arrived during the connect call and are counted as soon as it returns.
    ASSERT_EQ(listener.count(), 2u);
    EXPECT_EQ(listener.events()[1].connStatus, CLI_STATUS_CONNECTED);
    // The connected status raised inside the call counts as the answer, so no close follows and no
    // time-out event arrives later.
    EXPECT_EQ(closesOf(rdpCode), 0);
    spinFor(3 * kTimeoutMs);
    EXPECT_EQ(listener.count(), 2u);
    registry->startRemoteDesktop(rdpCode);
    EXPECT_EQ(controllers->created, 1);
}

TEST_F(RegistryTest, LookingUpSessionsLeavesConnectingAttemptsAlone)
{
    makeRegistry();
    RecordingListener listener;
    registry->addConnectListener(&listener);
    const int earlier = connect("K1");
    const int later = connect("K2");
    // Attempts still connecting are not sessions, so the list is empty until a window starts.
    EXPECT_TRUE(registry->getConnectInfo().empty());
    // The earlier attempt connects after the later one was started.
    fake_engine::raise(engineEvent(later, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    fake_engine::raise(engineEvent(earlier, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    ASSERT_EQ(listener.count(), 2u);
    // Events go out in the order raised, so the second one recorded is the earlier attempt's.
    EXPECT_EQ(listener.events()[1].rdpCode, earlier);
    EXPECT_TRUE(fake_engine::closedHandles().empty());
    registry->startRemoteDesktop(earlier);
    registry->startRemoteDesktop(later);
    // Both attempts appear only once their windows start, each keyed by its own handle and not
    // mixed up by the reversed order of answers.
    const auto sessions = registry->getConnectInfo();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions.at(earlier).user, "K1");
    EXPECT_EQ(sessions.at(earlier).title, "K1");
    EXPECT_EQ(sessions.at(earlier).type, RemoteConnectInfo::PrivateCloud);
    EXPECT_EQ(sessions.at(earlier).size, TSize(1280, 720));
}

TEST_F(RegistryTest, AConnectionThatFailsBeforeAWindowLeavesNoRecord)
{
    makeRegistry();
    const int rdpCode = connect("K1");
    // A failed status before the window means startRemoteDesktop makes no controller and leaves
    // nothing behind.
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECT_FAILED, 0, 0, "x"));
    registry->startRemoteDesktop(rdpCode);
    EXPECT_EQ(controllers->created, 0);
}

// --- Duplicate refusal ---

TEST_F(RegistryTest, OnlyAnOpenWindowForExactlyTheSameConnectionIdIsADuplicate)
{
    // Each case opens K1, optionally into a window, then connects again. A refused attempt returns
    // -1 and never reaches the engine.
    struct Case {
        const char* name;
        bool windowOpen;
        std::string secondId;
        bool refused;
    };
    const Case cases[] = {
        {"window open, same ID", true, "K1", true},
        {"still connecting, same ID", false, "K1", false},
        {"window open, trailing space", true, "K1 ", false},
        {"window open, other ID", true, "K2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeRegistry();
        const int first = connect("K1");
        if (c.windowOpen) {
            establish(*registry, first);
        }
        // Refusal is checked by the engine receiving no new connect call, not only by the -1.
        const size_t connectsBefore = fake_engine::privateConnects().size();
        const int second = connect(c.secondId);
        EXPECT_EQ(second == -1, c.refused);
        EXPECT_EQ(fake_engine::privateConnects().size(), connectsBefore + (c.refused ? 0 : 1));
        if (c.refused) {
            // A refused attempt leaves the existing session as the only one.
            EXPECT_EQ(registry->getConnectInfo().size(), 1u);
        }
        // The predicate is never true, so this only runs the event loop briefly so that queued
        // work of the round ends before the registry is destroyed.
        waitUntil([] { return false; }, 10);
        registry.reset();
        fake_engine::reset();
    }
}

TEST_F(RegistryTest, TheReconnectSkipsTheDuplicateCheck)
{
    makeRegistry();
    const int first = connect("K1");
    establish(*registry, first);
    RMCConnectInfo entry = listEntry("K1");
    // The same ID as the open session is accepted when the call's seventh argument is false, so
    // that path does not run the duplicate check.
    EXPECT_GE(registry->loginPrivateCloud(entry, "dev", "/tmp/sdisk", 800, 600, false, "K1"), 0);
}

// --- Signing ---

TEST_F(RegistryTest, ConnectionIdEntrySignsThePassphraseWithDeskModeOne)
{
    RemoteDesktopManager::Options options;
    // A fixed clock and nonce make the signature reproducible so it can be compared as a constant.
    options.clock = [] { return std::string("2024-03-05 14:07:09"); };
    options.nonce = [] { return std::string("0123456789abcdef"); };
    makeRegistry(options);
    // An entry made from a connection ID and passphrase sends the passphrase unchanged as the
    // password, with deskMode 1.
    RMCConnectInfo entry = connectIdEntry("K9", "pass9");
    entry.uid = "u1";
    const int rdpCode = registry->loginPrivateCloud(entry, "dev-7", "/s/disk", 1440, 900, true, "K9");

    const auto calls = fake_engine::privateConnects();
    ASSERT_EQ(calls.size(), 1u);
    const FakePrivateConnect& call = calls[0];
    EXPECT_EQ(call.handle, rdpCode);
    EXPECT_EQ(call.serverId, "K9");
    EXPECT_EQ(call.connId, "K9");
    EXPECT_EQ(call.password, "pass9");
    EXPECT_EQ(call.deskMode, 1);
    EXPECT_EQ(call.userId, "f22271803727cb49c79d3178a8b7c9ca"); // md5("u1K9")
    EXPECT_EQ(call.time, "2024-03-05 14:07:09");
    EXPECT_EQ(call.random, "0123456789abcdef");
    // sha256("2024-03-05 14:07:09#f22271803727cb49c79d3178a8b7c9ca#pass9#0123456789abcdef")
    EXPECT_EQ(call.sign, "ca4f69bd571944359575e8f0fd27bb4809af0549204d47fbe2cd712ce13845a5");
    // The serial number, shared folder and size are passed through to the engine as given.
    EXPECT_EQ(call.serialNumber, "dev-7");
    EXPECT_EQ(call.sharedFolder, "/s/disk");
    EXPECT_EQ(call.width, 1440);
    EXPECT_EQ(call.height, 900);
}

TEST_F(RegistryTest, ListEntrySignsConnectCodeAndSecretWithDeskModeZero)
{
    RemoteDesktopManager::Options options;
    options.clock = [] { return std::string("2024-03-05 14:07:09"); };
    options.nonce = [] { return std::string("0123456789abcdef"); };
    makeRegistry(options);
    // A list entry sends its secret as the password with deskMode 0, and its connect code also
    // enters the signed text.
    RMCConnectInfo entry = listEntry("K9");
    registry->loginPrivateCloud(entry, "dev", "/s", 800, 600, true, "K9");
    const FakePrivateConnect call = fake_engine::privateConnects().at(0);
    EXPECT_EQ(call.deskMode, 0);
    EXPECT_EQ(call.password, "secret7");
    // sha256("2024-03-05 14:07:09#f22271803727cb49c79d3178a8b7c9ca#code7#secret7#0123456789abcdef")
    EXPECT_EQ(call.sign, "af980384fd5430b56ae31cfae51567f1cd51e7b20a847efd57c4a1ddf3b34521");
}

TEST_F(RegistryTest, TwoAttemptsCarryDifferentNonceAndSign)
{
    // The default options use the real clock and a random nonce, so two attempts must differ in
    // nonce and signature.
    makeRegistry();
    connect("K1");
    connect("K1");
    const auto calls = fake_engine::privateConnects();
    ASSERT_EQ(calls.size(), 2u);
    // The nonce is 16 lowercase hex characters, and the time is 19, the length of a "YYYY-MM-DD
    // HH:MM:SS" stamp.
    EXPECT_EQ(calls[0].random.size(), 16u);
    EXPECT_EQ(calls[0].random.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(calls[0].random, calls[1].random);
    EXPECT_NE(calls[0].sign, calls[1].sign);
    EXPECT_EQ(calls[0].time.size(), 19u);
}

// --- Dispatch ---

TEST_F(RegistryTest, AListenerRemovingItselfDoesNotStopTheOthers)
{
    makeRegistry();
    RecordingListener first;
    RecordingListener third;
    RecordingListener* self = nullptr;
    // self is captured by reference and set after construction, because the lambda needs the
    // listener's own address.
    RecordingListener second([&](RdpRemoteConnectInfo&) { registry->removeConnectListener(self); });
    self = &second;
    registry->addConnectListener(&first);
    registry->addConnectListener(&second);
    // second is added twice. Its count of 1 shows that removing it drops both registrations,
    // including the one still pending in the same dispatch.
    registry->addConnectListener(&second);
    registry->addConnectListener(&third);
    const int rdpCode = connect("K1");
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_ON_HEARTBEAT, CLI_STATUS_CONNECTING));
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_ON_HEARTBEAT, CLI_STATUS_CONNECTING));
    EXPECT_EQ(first.count(), 2u);
    EXPECT_EQ(second.count(), 1u);
    // third is after the removed entries and still gets both events, so the removal does not stop
    // the ongoing dispatch.
    EXPECT_EQ(third.count(), 2u);
}

TEST_F(RegistryTest, RedrawHandsTheEngineBufferToTheControllerAndNothingElse)
{
    makeRegistry();
    RecordingListener listener;
    registry->addConnectListener(&listener);
    const int rdpCode = connect("K1");
    // The frame is set before the window opens so the opening paint has a buffer to hand over.
    fake_engine::setFrame(rdpCode, 64, 32);
    establish(*registry, rdpCode);
    ASSERT_EQ(controllers->created, 1);
    EXPECT_EQ(controllers->shown, 1);
    // The controller gets the registry both as its manager and as its window-closed listener.
    EXPECT_EQ(controllers->registry, registry.get());
    EXPECT_EQ(controllers->closedListener, registry.get());
    {
        std::lock_guard<std::mutex> lock(controllers->mutex);
        // The window is painted once when it opens.
        ASSERT_EQ(controllers->frames.size(), 1u);
        // Cleared so only the redraw's frame is counted below.
        controllers->frames.clear();
    }
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_REDRAW_ACTION, CLI_STATUS_CONNECTED));
    std::lock_guard<std::mutex> lock(controllers->mutex);
    ASSERT_EQ(controllers->frames.size(), 1u);
    // The controller receives the engine's own buffer for this handle.
    EXPECT_EQ(controllers->frames[0], fake_engine::frameBuffer(rdpCode));
    // A redraw goes to the controller as a frame only, never as an event.
    EXPECT_TRUE(controllers->events.empty());
    // The listener saw both the connected status and the redraw.
    EXPECT_EQ(listener.count(), 2u);
}

TEST_F(RegistryTest, OtherEventsReachTheControllerAfterTheListeners)
{
    makeRegistry();
    const int rdpCode = connect("K1");
    establish(*registry, rdpCode);
    RecordingListener listener;
    registry->addConnectListener(&listener);
    // The listener was added after the window opened, so a count of 1 inside the controller's call
    // proves the listeners ran first for this event.
    controllers->onEvent = [&](RdpRemoteConnectInfo&) { EXPECT_EQ(listener.count(), 1u); };
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_ON_OPEN_WEB_URL, CLI_STATUS_CONNECTED, 0, 0, "http://x"));
    std::lock_guard<std::mutex> lock(controllers->mutex);
    ASSERT_EQ(controllers->events.size(), 1u);
    EXPECT_EQ(controllers->events[0].text, "http://x");
}

TEST_F(RegistryTest, RedrawWithoutAControllerReachesOnlyTheListeners)
{
    makeRegistry();
    RecordingListener listener;
    registry->addConnectListener(&listener);
    const int rdpCode = connect("K1");
    fake_engine::setFrame(rdpCode, 8, 8);
    // With no window started, a redraw goes to the listeners and no controller is made for it.
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_REDRAW_ACTION, CLI_STATUS_CONNECTING));
    EXPECT_EQ(listener.count(), 1u);
    EXPECT_EQ(controllers->created, 0);
}

// --- Windows, closing, re-keying ---

TEST_F(RegistryTest, StartingTheWindowTwiceMakesOneController)
{
    makeRegistry();
    const int rdpCode = connect("K1");
    establish(*registry, rdpCode);
    // A second start for the same handle neither creates nor shows another controller.
    registry->startRemoteDesktop(rdpCode);
    EXPECT_EQ(controllers->created, 1);
    EXPECT_EQ(controllers->shown, 1);
}

TEST_F(RegistryTest, ClosingTheWindowClosesTheConnectionAndDeletesTheController)
{
    makeRegistry();
    // A close for a handle the registry never saw closes nothing in the engine.
    registry->remoteWindowClosed(42);
    EXPECT_TRUE(fake_engine::closedHandles().empty());

    const int rdpCode = connect("K1");
    establish(*registry, rdpCode);
    registry->remoteWindowClosed(rdpCode);
    EXPECT_EQ(closesOf(rdpCode), 1);
    EXPECT_TRUE(registry->getConnectInfo().empty());
    // The controller is deleted asynchronously, so this waits for it instead of checking at once.
    ASSERT_TRUE(waitUntil([&] { return controllers->destroyed == 1; }));
    // Later events of the closed connection find no controller.
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_ON_HEARTBEAT, CLI_STATUS_CONNECTED));
    std::lock_guard<std::mutex> lock(controllers->mutex);
    // The handle's controller entry is gone, so the heartbeat is not dispatched to anyone.
    EXPECT_TRUE(controllers->events.empty());
}

TEST_F(RegistryTest, AQuickDisconnectBeforeTheWindowOpensReachesTheNewController)
{
    makeRegistry();
    const int rdpCode = connect("K1");
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    // The disconnect arrives while there is still no controller to receive it.
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_CON_ERROR, CLI_STATUS_DISCONNECTED, 0, 0, "断开"));
    registry->startRemoteDesktop(rdpCode);
    ASSERT_EQ(controllers->created, 1);
    std::lock_guard<std::mutex> lock(controllers->mutex);
    // The new controller receives the held disconnect once; the connected status that came before
    // it is not replayed.
    ASSERT_EQ(controllers->events.size(), 1u);
    EXPECT_EQ(controllers->events[0].connStatus, CLI_STATUS_DISCONNECTED);
}

TEST_F(RegistryTest, ReconnectMovesTheControllerAndKeepsAFastFailureOfTheNewHandle)
{
    makeRegistry();
    const int oldCode = connect("K1");
    establish(*registry, oldCode);
    SessionController* controller = controllers->newest;
    // Re-keying from a handle the registry does not know changes nothing, and the real session
    // stays.
    registry->updateWindowManagerRdpCode(999, 1000, nullptr);
    EXPECT_TRUE(registry->getConnectInfo().count(oldCode));

    // The reconnect: forget the old handle, connect again, re-key.
    const auto before = registry->getConnectInfo();
    // destroyRdpCode closes the old handle once.
    registry->destroyRdpCode(oldCode);
    EXPECT_EQ(closesOf(oldCode), 1);
    // The entry is taken from the copy made before destroyRdpCode, which removes the session
    // record.
    RMCConnectInfo entry = before.at(oldCode).connectInfo;
    const int newCode = registry->loginPrivateCloud(entry, "dev", "/tmp/sdisk", 1280, 720, false, "K1");
    ASSERT_NE(newCode, oldCode);
    // The new handle fails before it is re-keyed. The controller still gets the failure after
    // updateWindowManagerRdpCode, so events of an unkeyed handle are held for it.
    fake_engine::raise(
        engineEvent(newCode, EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED, 0, 0, "连接云平台失败！"));
    registry->updateWindowManagerRdpCode(oldCode, newCode, controller);
    {
        std::lock_guard<std::mutex> lock(controllers->mutex);
        ASSERT_EQ(controllers->events.size(), 1u);
        EXPECT_EQ(controllers->events[0].text, "连接云平台失败！");
    }
    // The user tries again; this time the frames of the new handle reach
    // the same controller.
    registry->destroyRdpCode(newCode);
    const int thirdCode = registry->loginPrivateCloud(entry, "dev", "/tmp/sdisk", 1280, 720, false, "K1");
    // The same controller is re-keyed a second time; created stays 1, so no new window is made.
    registry->updateWindowManagerRdpCode(newCode, thirdCode, controller);
    fake_engine::setFrame(thirdCode, 16, 16);
    fake_engine::raise(engineEvent(thirdCode, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    fake_engine::raise(engineEvent(thirdCode, EVENT_HANDLE_REDRAW_ACTION, CLI_STATUS_CONNECTED));
    {
        std::lock_guard<std::mutex> lock(controllers->mutex);
        ASSERT_FALSE(controllers->frames.empty());
        EXPECT_EQ(controllers->frames.back(), fake_engine::frameBuffer(thirdCode));
    }
    EXPECT_EQ(registry->getConnectInfo().count(thirdCode), 1u);
    EXPECT_EQ(controllers->created, 1);
    registry->remoteWindowClosed(thirdCode);
    EXPECT_TRUE(waitUntil([&] { return controllers->destroyed == 1; }));
}

// Two sessions whose reconnects the engine refused: neither controller is
// filed under -1, so a close for -1 ends neither, and each is forgotten by
// itself when its own window closes.
TEST_F(RegistryTest, RefusedReconnectsFileNoControllerUnderANegativeHandle)
{
    makeRegistry();
    const int first = connect("K1");
    establish(*registry, first);
    SessionController* firstController = controllers->newest;
    const int second = connect("K2");
    establish(*registry, second);
    SessionController* secondController = controllers->newest;
    ASSERT_NE(firstController, secondController);
    // Each session is closed and re-keyed to -1, as when the engine refuses the reconnect.
    for (const auto& [handle, controller] :
         {std::make_pair(first, firstController), std::make_pair(second, secondController)}) {
        registry->destroyRdpCode(handle);
        registry->updateWindowManagerRdpCode(handle, -1, controller);
    }
    registry->remoteWindowClosed(-1);
    // Gives a wrongly queued deletion time to run before the count is checked.
    spinFor(50);
    EXPECT_EQ(controllers->destroyed, 0) << "a close for -1 ended another session";
    // destroyRdpCode removed both session records.
    EXPECT_TRUE(registry->getConnectInfo().empty());

    // forgetController deletes exactly this controller, found by pointer rather than by handle.
    registry->forgetController(firstController);
    ASSERT_TRUE(waitUntil([&] { return controllers->destroyed == 1; }));
    // The other one still takes its next connection.
    RMCConnectInfo entry = listEntry("K2");
    const int fresh = registry->loginPrivateCloud(entry, "dev", "/tmp/sdisk", 1280, 720, false, "K2");
    // Re-keying from -1 with the controller given attaches it to the fresh handle.
    registry->updateWindowManagerRdpCode(-1, fresh, secondController);
    fake_engine::raise(engineEvent(fresh, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED));
    EXPECT_EQ(registry->getConnectInfo().count(fresh), 1u);
    registry->remoteWindowClosed(fresh);
    EXPECT_TRUE(waitUntil([&] { return controllers->destroyed == 2; }));
}

TEST_F(RegistryTest, TheApplicationListIsTheEnginesForTheHandle)
{
    makeRegistry();
    const int rdpCode = connect("K1");
    tagCLDAPPINFO_ app{};
    // snprintf bounds the copy to the fixed name field.
    std::snprintf(app.name, sizeof(app.name), "%s", "ledger");
    app.index = 3;
    fake_engine::setAppList(rdpCode, {app});
    const std::vector<tagCLDAPPINFO_> listed = registry->getRemoteAppList(rdpCode);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_STREQ(listed[0].name, "ledger");
    EXPECT_EQ(listed[0].index, 3);
    // A handle with no list set gives an empty list.
    EXPECT_TRUE(registry->getRemoteAppList(rdpCode + 1).empty());
}

// A listener that hands its outcome to the connect call takes the events
// the engine raised inside that call, under the handle the call returns.
TEST_F(RegistryTest, AnOutcomeLearnsItsHandleBeforeTheEventsOfTheConnectCallArrive)
{
    makeRegistry();
    ConnectionOutcome outcome;
    std::vector<int> handlesSeen;
    RecordingListener listener([&](RdpRemoteConnectInfo& info) {
        // The handle is read before the outcome takes the event. Both entries equal to rdpCode
        // show that the outcome knew its handle before the events raised inside the connect call
        // were dispatched.
        handlesSeen.push_back(outcome.handle());
        outcome.take(info);
    });
    registry->addConnectListener(&listener);
    fake_engine::onConnect([](int handle) {
        fake_engine::raise(engineEvent(handle, EVENT_HANDLE_CLIENT_START_ACTION, CLI_STATUS_START_CONN));
        fake_engine::raise(engineEvent(handle, EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED, 0, 0, "x"));
    });
    RMCConnectInfo entry = listEntry("K1");
    const int rdpCode = registry->loginPrivateCloud(entry, "dev", "/tmp/sdisk", 1280, 720, true, "K1", &outcome);
    ASSERT_GE(rdpCode, 0);
    EXPECT_EQ(handlesSeen, (std::vector<int>{rdpCode, rdpCode}));
    // The in-call failure was taken by the outcome passed as the last argument.
    EXPECT_TRUE(outcome.isTaken());
    registry->removeConnectListener(&listener);
}

TEST_F(RegistryTest, AReconnectThatTimesOutTellsItsController)
{
    makeTimingOutRegistry();
    const int oldCode = connect("K1");
    establish(*registry, oldCode);
    registry->destroyRdpCode(oldCode);
    RMCConnectInfo entry = listEntry("K1");
    const int newCode = registry->loginPrivateCloud(entry, "dev", "/tmp/sdisk", 1280, 720, false, "K1");
    // No status is raised for newCode, so its timer fires, and the time-out goes to the controller
    // under the new handle.
    registry->updateWindowManagerRdpCode(oldCode, newCode, controllers->newest);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(controllers->mutex);
        return !controllers->events.empty();
    }));
    std::lock_guard<std::mutex> lock(controllers->mutex);
    EXPECT_EQ(controllers->events[0], timeoutEvent(newCode));
}

// --- Lifetime under concurrent events ---

TEST_F(RegistryTest, RemovingAListenerWaitsForACallOnAnEngineThread)
{
    makeRegistry();
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    // The 50 ms after release widens the gap, so a remove that did not wait for the call would
    // return while finished is still false.
    auto listener = std::make_unique<RecordingListener>([&](RdpRemoteConnectInfo&) {
        inside = true;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    registry->addConnectListener(listener.get());
    const int rdpCode = connect("K1");
    fake_engine::raiseAsync(engineEvent(rdpCode, EVENT_HANDLE_ON_HEARTBEAT, CLI_STATUS_CONNECTING));
    while (!inside) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Release is set before removing so the blocked call can finish; removeConnectListener must
    // block until then.
    release = true;
    registry->removeConnectListener(listener.get());
    EXPECT_TRUE(finished);
    // After removal the listener is destroyed, and the next event must not reach it.
    listener.reset();
    fake_engine::raise(engineEvent(rdpCode, EVENT_HANDLE_ON_HEARTBEAT, CLI_STATUS_CONNECTING));
}

TEST_F(RegistryTest, ClosingAWindowWaitsForTheControllersCallOnAnEngineThread)
{
    makeRegistry();
    const int rdpCode = connect("K1");
    establish(*registry, rdpCode);
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    // The 100 ms sleep means a close that did not wait for this call would see finished still
    // false.
    controllers->onEvent = [&](RdpRemoteConnectInfo&) {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    };
    fake_engine::raiseAsync(engineEvent(rdpCode, EVENT_HANDLE_ON_HEARTBEAT, CLI_STATUS_CONNECTED));
    while (!inside) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Called on the main thread while the engine thread is inside the controller's call.
    registry->remoteWindowClosed(rdpCode);
    EXPECT_TRUE(finished);
    // The controller goes on the engine thread, when its call has returned.
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(controllers->mutex);
        return controllers->destroyed == 1;
    }));
}

// --- Password wrapping and device facts ---

TEST(PasswordWrap, BlankTextIsKeptAndOuterSpacesAreDropped)
{
    // Empty and whitespace-only text is returned as is, while other text is trimmed before
    // encoding, so " abc " encodes like "abc".
    EXPECT_EQ(RemoteDesktopManager::encodePaw("   "), "   ");
    EXPECT_EQ(RemoteDesktopManager::encodePaw(""), "");
    EXPECT_EQ(RemoteDesktopManager::encodePaw(" abc "), RemoteDesktopManager::encodePaw("abc"));
    EXPECT_NE(RemoteDesktopManager::encodePaw("abc"), "abc");
    // The round trip gives back the trimmed text. For " p@ss wörd " it drops the outer spaces and
    // keeps the inner one; the trim checks only ASCII spaces, so the multi-byte ö is untouched.
    for (const std::string text : {"abc", " p@ss wörd ", "0123456789abcdef0123"}) {
        EXPECT_EQ(RemoteDesktopManager::decodePaw(RemoteDesktopManager::encodePaw(text)),
                  std::string(text).substr(text.find_first_not_of(' '),
                                           text.find_last_not_of(' ') - text.find_first_not_of(' ') + 1));
    }
}

TEST(DeviceFacts, KernelAndProductNameGoToTheEngine)
{
    // Both strings go to the engine unchanged and in this order.
    RemoteDesktopManager::initDevInfo("linux", "Debian_GNU/Linux_12");
    EXPECT_EQ(fake_engine::deviceInfo(), (std::vector<std::string>{"linux", "Debian_GNU/Linux_12"}));
}
