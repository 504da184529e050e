// The steps the application's end-to-end tests on the real engine share: one
// application for the test program, the engine's short waits, a connection
// attempt as the login page makes it and the waits for its outcome and for
// its end, and the fake platform road to an RDP server of the test's own.
//
// Main thread of the test only; every wait runs the event loop.
#pragma once

#include "app/session/RdpManager.h"
#include "app/session/RemoteDesktopManager.h"
#include "app/session/RemoteDesktopWindow.h"
#include "peers/fake_agent_routes.h"
#include "service/pojo/RMCConnectInfo.h"
#include "xdisplay/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace session_e2e {

// One application for the test program, the settings in a HOME of its own
// and the logger freed at the end, once the engine's threads have ended.
// Offscreen, or with a screen size given, on an X server of the program's
// own (xcb): that application goes before its X server does.
class AppEnvironment : public ::testing::Environment {
public:
    explicit AppEnvironment(const char* programName, int screenWidth = 0, int screenHeight = 0);
    void SetUp() override;
    void TearDown() override;

private:
    std::string programName;
    int screenWidth;
    int screenHeight;
    VirtualDisplay display;
    QTemporaryDir home;
    int argc = 1;
    char* argv[2] = {nullptr, nullptr};
    QApplication* app = nullptr;
};

// Runs the event loop until condition() holds, checking it every pollMs;
// false after timeout.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout, int pollMs = 20);

// The engine's waits short enough for tests (agent, selection, cloud,
// logoff), and back to their defaults.
void useShortEngineTimes();
void restoreEngineTimes();

// The engine has freed what the handle's connection used (the handle still
// answers): every thread of its connection has ended.
::testing::AssertionResult waitForHandleReleased(int rdpCode, std::chrono::milliseconds timeout);

// The visible session window, or null.
RemoteDesktopWindow* visibleSessionWindow();

// One connection attempt as the login page makes it, and its outcome.
class Attempt {
public:
    explicit Attempt(RemoteDesktopManager* registry);
    // By connection ID and passphrase (the private-cloud ID road).
    void byConnectionId(const std::string& connectionId, const std::string& passphrase);
    // By the service's list entry for the account uid.
    void byListEntry(const RMCConnectInfo& entry, const std::string& uid);

    int rdpCode() const { return manager->getRdpCode(); }
    // Null until the attempt has answered.
    const RdpConnectResult* outcome() const { return result.get(); }
    // Waits for the answer; its failure says which handle gave none.
    ::testing::AssertionResult waitForOutcome(std::chrono::milliseconds timeout);
    // Waits for the answer and that it says connected (its message otherwise).
    ::testing::AssertionResult waitForConnected(std::chrono::milliseconds timeout);

private:
    std::unique_ptr<RdpManager> manager;
    std::unique_ptr<RdpConnectResult> result;
};

// The fake platform relaying to the fake agent, whose remote desktop is an
// RDP server on 127.0.0.1, and the engine aimed at them: kConnectionId
// resolves to 127.0.0.1, and the platform's port and the relay's first port
// are in the environment. The destructor ends the relay and the agent and
// restores the environment and the resolver.
class PlatformRoad {
public:
    static constexpr const char* kConnectionId = "Kplatform1";

    explicit PlatformRoad(int rdpPort);
    ~PlatformRoad();
    PlatformRoad(const PlatformRoad&) = delete;
    PlatformRoad& operator=(const PlatformRoad&) = delete;

    // The agent's next sessions go to the RDP server on rdpPort.
    void aimAgentAt(int rdpPort);
    // The engine asks the platform on that port (a stand-in of the test's).
    static void usePlatformPort(uint16_t port);

    peers::FakeAgent agent;
    peers::FakePlatform platform;
    peers::FakeSessionService session;

private:
    std::unique_ptr<peers::RelayPlatform> relay;
};

} // namespace session_e2e
