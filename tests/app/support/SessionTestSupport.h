// Shared pieces of the session tests: a listener and a controller that record
// what reaches them, and a registry fixture on the fake engine with a short
// connect time-out.
#pragma once

#include "app/session/ConnectListener.h"
#include "app/session/RemoteDesktopManager.h"
#include "app/session/SessionController.h"
#include "app/support/FakeEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The fields of an event, comparable in assertions.
struct EventFields {
    int rdpCode;
    int eventType;
    int connStatus;
    int msgCommand;
    int value;
    std::string text;
    bool operator==(const EventFields& other) const;
};
std::ostream& operator<<(std::ostream& out, const EventFields& fields);
EventFields fieldsOf(const RdpRemoteConnectInfo& info);

class RecordingListener final : public ConnectListener {
public:
    explicit RecordingListener(std::function<void(RdpRemoteConnectInfo&)> onEvent = nullptr)
        : onEvent(std::move(onEvent))
    {}
    void statusChanged(RdpRemoteConnectInfo& info) override;
    std::vector<EventFields> events() const;
    size_t count() const;

private:
    std::function<void(RdpRemoteConnectInfo&)> onEvent;
    mutable std::mutex mutex;
    std::vector<EventFields> received;
};

// What every FakeController of one test saw.
struct ControllerLog {
    std::mutex mutex;
    int created = 0;
    SessionController* newest = nullptr; // the controller made last
    int destroyed = 0;
    int shown = 0;
    std::vector<EventFields> events;
    std::vector<unsigned char*> frames;
    RemoteWindowClosedListener* closedListener = nullptr;
    RemoteDesktopManager* registry = nullptr;
    std::function<void(RdpRemoteConnectInfo&)> onEvent;
};

class FakeController : public SessionController {
public:
    FakeController(std::shared_ptr<ControllerLog> log, int rdpCode, const RemoteConnectInfo& record);
    ~FakeController() override;
    void setRemoteDesktopManager(RemoteDesktopManager* registry) override;
    void setWindowClosedLisetener(RemoteWindowClosedListener* listener) override;
    void showWindow() override;
    void setImageData(int width, int height, int bytesPerPixel, unsigned char* buffer) override;
    void rdpStatusChanged(RdpRemoteConnectInfo& info) override;

    const int rdpCode;
    const RemoteConnectInfo record;

private:
    std::shared_ptr<ControllerLog> log;
};

// A factory whose controllers all report to log.
SessionControllerFactory fakeControllers(const std::shared_ptr<ControllerLog>& log);

class RegistryTest : public ::testing::Test {
protected:
    // The time-out of the tests about it; the others use one long enough
    // for a loaded machine.
    static constexpr int kTimeoutMs = 150;
    static constexpr int kLongTimeoutMs = 30000;
    void SetUp() override;
    void TearDown() override;
    // Makes the registry; options get the fake controllers unless set.
    void makeRegistry();
    // With the short time-out.
    void makeTimingOutRegistry();
    void makeRegistry(RemoteDesktopManager::Options options);
    // A list entry or a connection-ID entry.
    static RMCConnectInfo listEntry(const std::string& connectId);
    static RMCConnectInfo connectIdEntry(const std::string& connectId, const std::string& passphrase);
    // loginPrivateCloud with a duplicate check and default size.
    int connect(const std::string& connectId);

    std::shared_ptr<ControllerLog> controllers = std::make_shared<ControllerLog>();
    std::unique_ptr<RemoteDesktopManager> registry;
};
