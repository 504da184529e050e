/*
 * A fake of the remote desktop wrapper's free functions for tests. Each wrapper call records its
 * arguments in one process-wide State, and tests read the records back through the fake_engine
 * accessors. Connect calls take a handle from a scripted queue or a counter, then run an optional
 * connect hook. Events reach the registered listener through deliver, on a thread that is either
 * joined at once (raise) or kept until joinEngineThreads or reset joins it (raiseAsync). Frames
 * are kept per handle, and redraw delivery, setFrame and the frame lock functions all share one
 * recursive update lock.
 */
#include "app/support/FakeEngine.h"

#include "engine/wrapper/RemoteDesktopApi.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Every member except listener and updateLock is guarded by mutex. listener is atomic, so
// registering a listener and delivering events never take the mutex.
struct State {
    std::mutex mutex;
    std::deque<int> scripted;
    int nextHandle = 1;
    std::function<void(int)> connectHook;
    std::vector<FakePrivateConnect> privateConnects;
    std::vector<FakePublicConnect> publicConnects;
    std::vector<int64_t> closed;
    std::vector<FakeInput> inputs;
    std::vector<std::string> deviceInfo;
    std::map<int64_t, std::vector<uint8_t>> frames;
    std::map<int64_t, std::pair<int, int>> frameSizes;
    std::map<int64_t, std::vector<tagCLDAPPINFO_>> appLists;
    std::map<int64_t, std::vector<tagTaskBar_>> openedApps;
    std::vector<std::thread> threads;
    std::atomic<RdpConnectListener*> listener{nullptr};
    // The engine's update lock: held around redraws and by frame readers.
    std::recursive_mutex updateLock;
};

State& state()
{
    // Allocated on the heap and never freed, so the State survives static destruction and stays
    // usable by threads or destructors that run at exit.
    static State* const instance = new State();
    return *instance;
}

int takeHandle()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    int handle;
    // Scripted handles are used first, in order. Once the queue is empty, handles come from the
    // counter.
    if (!s.scripted.empty()) {
        handle = s.scripted.front();
        s.scripted.pop_front();
    } else {
        handle = s.nextHandle;
    }
    // Keeps the counter above every handle given out. For example, a scripted 7 makes the next
    // unscripted handle 8, while a scripted -1 leaves the counter where it was, since max(1, 0) is
    // 1.
    s.nextHandle = std::max(s.nextHandle, handle + 1);
    return handle;
}

void runConnectHook(int handle)
{
    // The hook is copied under the lock and called outside it, so the hook may call other fake
    // functions that take the non-recursive mutex.
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        hook = state().connectHook;
    }
    if (hook) {
        hook(handle);
    }
}

int recordInput(const char* function, int64_t handle, std::vector<long long> arguments)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().inputs.push_back(FakeInput{function, handle, std::move(arguments)});
    // Returns 1 so that every int-returning input function reports success.
    return 1;
}

} // namespace

namespace fake_engine {

void reset()
{
    // Joins pending async deliveries first, so none of them runs while the records are cleared.
    // nextHandle and the listener are left as they are.
    joinEngineThreads();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.scripted.clear();
    s.connectHook = nullptr;
    s.privateConnects.clear();
    s.publicConnects.clear();
    s.closed.clear();
    s.inputs.clear();
    s.deviceInfo.clear();
    s.frames.clear();
    s.frameSizes.clear();
    s.appLists.clear();
    s.openedApps.clear();
}

void setAppList(int64_t handle, std::vector<tagCLDAPPINFO_> apps)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().appLists[handle] = std::move(apps);
}

void setOpenedApps(int64_t handle, std::vector<tagTaskBar_> windows)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().openedApps[handle] = std::move(windows);
}

void scriptHandles(std::vector<int> handles)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().scripted.assign(handles.begin(), handles.end());
}

void onConnect(std::function<void(int handle)> hook)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().connectHook = std::move(hook);
}

std::vector<FakePrivateConnect> privateConnects()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().privateConnects;
}

std::vector<FakePublicConnect> publicConnects()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().publicConnects;
}

std::vector<int64_t> closedHandles()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().closed;
}

std::vector<FakeInput> inputs()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().inputs;
}

std::vector<std::string> deviceInfo()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().deviceInfo;
}

RdpConnectListener* listener()
{
    return state().listener.load();
}

void deliver(const RdpRemoteConnectInfo& info)
{
    RdpConnectListener* target = state().listener.load();
    if (target == nullptr) {
        return;
    }
    RdpRemoteConnectInfo event = info;
    // Redraw and resize events are delivered while holding the update lock, so they exclude
    // setFrame and any frame held through apiLockRdpClientFrame on another thread. The lock is
    // recursive, so the listener may lock the frame again on this thread.
    if (info.eventType == EVENT_HANDLE_REDRAW_ACTION || info.eventType == EVENT_HANDLE_REDRAW_DESKTOP_RESIZE) {
        std::lock_guard<std::recursive_mutex> update(state().updateLock);
        target->rdpStatusChanged(event);
    } else {
        target->rdpStatusChanged(event);
    }
}

void raise(const RdpRemoteConnectInfo& info)
{
    // The listener is called from a thread other than the caller's, but raise returns only after
    // delivery has finished.
    std::thread engineThread([info]() { deliver(info); });
    engineThread.join();
}

void raiseAsync(const RdpRemoteConnectInfo& info)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // The thread is kept until joinEngineThreads or reset joins it.
    state().threads.emplace_back([info]() { deliver(info); });
}

void joinEngineThreads()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // The threads are taken out under the lock and joined outside it, so a delivering thread
        // can still call fake functions that take the mutex. Threads started during the joins are
        // left for the next call.
        threads.swap(state().threads);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void setFrame(int64_t handle, int width, int height)
{
    // Lock order is the update lock first, then the mutex. apiLockRdpClientFrame holds the update
    // lock and then takes the mutex inside frameBuffer, so this order matches it.
    std::lock_guard<std::recursive_mutex> update(state().updateLock);
    std::lock_guard<std::mutex> lock(state().mutex);
    // Four zeroed bytes per pixel, computed in size_t so the product cannot overflow int. For
    // example, 2 by 3 gives 24 bytes.
    state().frames[handle].assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    state().frameSizes[handle] = {width, height};
}

uint8_t* frameBuffer(int64_t handle)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    auto found = state().frames.find(handle);
    // Returns null for a handle without a frame. The pointer stays valid only until setFrame for
    // that handle or reset replaces or frees the buffer.
    return found == state().frames.end() ? nullptr : found->second.data();
}

} // namespace fake_engine

RdpRemoteConnectInfo engineEvent(int handle, int eventType, int connStatus, int msgCommand, int value,
                                 const std::string& text)
{
    return RdpRemoteConnectInfo(handle, eventType, connStatus, msgCommand, value, text);
}

// --- The wrapper's free functions ---

void sdk_init() {}

void setRdpConnectListener(RdpConnectListener* listener)
{
    state().listener.store(listener);
}

void apiInitDeviceInfo(const char* hostName, const char* deviceInfo)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // A null name or info is stored as an empty string.
    state().deviceInfo = {hostName != nullptr ? hostName : "", deviceInfo != nullptr ? deviceInfo : ""};
}

int connectPrivateCloud(const char* serverId, const std::string& password, int deskMode, const std::string& userId,
                        const std::string& time, const std::string& connId, const std::string& random,
                        const std::string& sign, const char* serialNumber, const char* sharedFolder, int width,
                        int height)
{
    const int handle = takeHandle();
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().privateConnects.push_back(FakePrivateConnect{serverId, password, deskMode, userId, time, connId, random,
                                                             sign, serialNumber, sharedFolder, width, height, handle});
    }
    // A negative handle is treated as a failed connect: the call is still recorded, but the hook
    // is skipped.
    if (handle >= 0) {
        runConnectHook(handle);
    }
    return handle;
}

int connectPublicCloud(const std::string& json, const char* serialNumber, const char* sharedFolder, int width,
                       int height)
{
    const int handle = takeHandle();
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().publicConnects.push_back(FakePublicConnect{json, serialNumber, sharedFolder, width, height, handle});
    }
    if (handle >= 0) {
        runConnectHook(handle);
    }
    return handle;
}

int closeRemoteDesk(int64_t rdpCode)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().closed.push_back(rdpCode);
    // Every close is recorded, even a negative code, which alone returns -1.
    return rdpCode < 0 ? -1 : 1;
}

std::vector<tagCLDAPPINFO_> getAppList(int64_t rdpCode)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    auto found = state().appLists.find(rdpCode);
    // Returns a copy of the set list, or an empty list for an unknown handle.
    return found != state().appLists.end() ? found->second : std::vector<tagCLDAPPINFO_>();
}

std::vector<tagTaskBar_> getPrivateCloudOpenedApps(int64_t rdpCode)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    auto found = state().openedApps.find(rdpCode);
    return found != state().openedApps.end() ? found->second : std::vector<tagTaskBar_>();
}

void activatePrivateCloudAppWindow(int64_t rdpCode, int window)
{
    recordInput("activatePrivateCloudAppWindow", rdpCode, {window});
}

void mouseMove(int64_t rdpCode, unsigned x, unsigned y)
{
    recordInput("mouseMove", rdpCode, {x, y});
}

int mouseLeftPress(int64_t rdpCode, unsigned x, unsigned y)
{
    return recordInput("mouseLeftPress", rdpCode, {x, y});
}

int mouseLeftRelease(int64_t rdpCode, unsigned x, unsigned y)
{
    return recordInput("mouseLeftRelease", rdpCode, {x, y});
}

int mouseRightPress(int64_t rdpCode, unsigned x, unsigned y)
{
    return recordInput("mouseRightPress", rdpCode, {x, y});
}

int mouseRightRelease(int64_t rdpCode, unsigned x, unsigned y)
{
    return recordInput("mouseRightRelease", rdpCode, {x, y});
}

int mouseScroll(int64_t rdpCode, unsigned delta, unsigned x, unsigned y)
{
    return recordInput("mouseScroll", rdpCode, {delta, x, y});
}

void sendKeyboardEvent(int64_t rdpCode, int code, int down)
{
    recordInput("sendKeyboardEvent", rdpCode, {code, down});
}

int apiGetRdpClientGdiData(int64_t handle, int* width, int* height, int* bytesPerPixel)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    auto found = state().frameSizes.find(handle);
    if (found == state().frameSizes.end()) {
        // With no frame set for the handle, returns 0 and leaves the outputs untouched.
        return 0;
    }
    *width = found->second.first;
    *height = found->second.second;
    *bytesPerPixel = 4;
    return 1;
}

uint8_t* apiGetRdpClientGdiBuffer(int64_t handle)
{
    return fake_engine::frameBuffer(handle);
}

int apiLockRdpClientFrame(int64_t handle)
{
    // A missing frame returns -1 without taking the lock, so the caller must not unlock in that
    // case.
    if (fake_engine::frameBuffer(handle) == nullptr) {
        return -1;
    }
    // The lock stays held after return. Each successful call needs one apiUnlockRdpClientFrame on
    // the same thread, as std::recursive_mutex requires.
    state().updateLock.lock();
    return 1;
}

int apiUnlockRdpClientFrame(int64_t)
{
    // Releases the update lock without checking the handle.
    state().updateLock.unlock();
    return 1;
}
