/*
 * Shared fixtures for the session tests. RecordingListener and FakeController copy each event into
 * EventFields under a mutex, so engine threads and the test thread can both use them. Every
 * FakeController of one test reports into one shared ControllerLog. RegistryTest builds a
 * RemoteDesktopManager on the fake engine with those controllers, resets the fake around each
 * test, and tears down so engine threads finish before the registry goes.
 */
#include "app/support/SessionTestSupport.h"

#include "foundation/qt_test_app.h"

#include <QApplication>

#include <ostream>

QEV_TEST_QT_APPLICATION(QApplication);

bool EventFields::operator==(const EventFields& other) const
{
    return rdpCode == other.rdpCode && eventType == other.eventType && connStatus == other.connStatus &&
           msgCommand == other.msgCommand && value == other.value && text == other.text;
}

// gtest uses this to print EventFields in failed assertions, e.g. {3, 1, 2, 0, 0, "done"}.
std::ostream& operator<<(std::ostream& out, const EventFields& f)
{
    return out << "{" << f.rdpCode << ", " << f.eventType << ", " << f.connStatus << ", " << f.msgCommand << ", "
               << f.value << ", \"" << f.text << "\"}";
}

EventFields fieldsOf(const RdpRemoteConnectInfo& info)
{
    return EventFields{info.rdpCode, info.eventType, info.connStatus, info.msgCommand, info.value, info.text};
}

// The event is recorded before onEvent runs, and onEvent runs outside the lock, so the hook may
// call events() or count() without deadlocking on the non-recursive mutex.
void RecordingListener::statusChanged(RdpRemoteConnectInfo& info)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(fieldsOf(info));
    }
    if (onEvent) {
        onEvent(info);
    }
}

std::vector<EventFields> RecordingListener::events() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

size_t RecordingListener::count() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return received.size();
}

// Each construction counts in the shared log and becomes its newest controller; the destructor
// counts separately, so created minus destroyed is the number still alive.
FakeController::FakeController(std::shared_ptr<ControllerLog> controllerLog, int handle,
                               const RemoteConnectInfo& copied)
    : rdpCode(handle), record(copied), log(std::move(controllerLog))
{
    std::lock_guard<std::mutex> lock(log->mutex);
    ++log->created;
    log->newest = this;
}

FakeController::~FakeController()
{
    std::lock_guard<std::mutex> lock(log->mutex);
    ++log->destroyed;
}

void FakeController::setRemoteDesktopManager(RemoteDesktopManager* registry)
{
    std::lock_guard<std::mutex> lock(log->mutex);
    log->registry = registry;
}

void FakeController::setWindowClosedLisetener(RemoteWindowClosedListener* listener)
{
    std::lock_guard<std::mutex> lock(log->mutex);
    log->closedListener = listener;
}

void FakeController::showWindow()
{
    std::lock_guard<std::mutex> lock(log->mutex);
    ++log->shown;
}

void FakeController::setImageData(int, int, int, unsigned char* buffer)
{
    std::lock_guard<std::mutex> lock(log->mutex);
    log->frames.push_back(buffer);
}

void FakeController::rdpStatusChanged(RdpRemoteConnectInfo& info)
{
    // The hook is copied under the lock and called after it is released, so a hook that reaches
    // this log through other FakeController calls can take log->mutex again.
    std::function<void(RdpRemoteConnectInfo&)> onEvent;
    {
        std::lock_guard<std::mutex> lock(log->mutex);
        log->events.push_back(fieldsOf(info));
        onEvent = log->onEvent;
    }
    if (onEvent) {
        onEvent(info);
    }
}

SessionControllerFactory fakeControllers(const std::shared_ptr<ControllerLog>& log)
{
    // The lambda holds the log by shared_ptr, keeping it alive as long as the factory or any
    // controller does; record is dereferenced, so it must not be null.
    return [log](int rdpCode, RemoteConnectInfo* record) -> std::unique_ptr<SessionController> {
        return std::make_unique<FakeController>(log, rdpCode, *record);
    };
}

void RegistryTest::SetUp()
{
    fake_engine::reset();
}

void RegistryTest::TearDown()
{
    // Asynchronous raises are joined first, so no engine thread is still delivering an event while
    // the registry is destroyed.
    fake_engine::joinEngineThreads();
    // Pending deletions (controllers, timers) run before the registry goes.
    waitUntil([] { return false; }, 20);
    registry.reset();
    fake_engine::reset();
}

void RegistryTest::makeRegistry()
{
    makeRegistry(RemoteDesktopManager::Options());
}

void RegistryTest::makeTimingOutRegistry()
{
    RemoteDesktopManager::Options options;
    options.connectTimeoutMs = kTimeoutMs;
    makeRegistry(options);
}

void RegistryTest::makeRegistry(RemoteDesktopManager::Options options)
{
    if (!options.controllerFactory) {
        options.controllerFactory = fakeControllers(controllers);
    }
    // The registry's default time-out becomes kLongTimeoutMs (30000), so ordinary tests do not
    // time out on a slow machine; a value set explicitly and different from the default is kept.
    options.connectTimeoutMs = options.connectTimeoutMs == RemoteDesktopManager::kDefaultConnectTimeoutMs
                                   ? kLongTimeoutMs
                                   : options.connectTimeoutMs;
    registry = std::make_unique<RemoteDesktopManager>(std::move(options));
}

RMCConnectInfo RegistryTest::listEntry(const std::string& connectId)
{
    RMCConnectInfo entry;
    entry.uid = "u1";
    entry.connectCode = "code7";
    entry.secretKey = "secret7";
    entry.connectId = connectId;
    entry.connectRemark = "remark";
    return entry;
}

RMCConnectInfo RegistryTest::connectIdEntry(const std::string& connectId, const std::string& passphrase)
{
    RMCConnectInfo entry;
    entry.uid = "device1";
    entry.byConnectId = 1;
    entry.connectId = connectId;
    entry.secretKey = passphrase;
    return entry;
}

int RegistryTest::connect(const std::string& connectId)
{
    RMCConnectInfo entry = listEntry(connectId);
    // The connect ID goes in twice: as the entry's connectId and as the last argument.
    return registry->loginPrivateCloud(entry, "dev", "/tmp/sdisk", 1280, 720, true, connectId);
}
