/*
 * Holds the wrapper's shared state behind two guards. The listener pointer is an atomic and needs
 * no lock. One mutex covers the device texts, the latest view size and the per-handle size map.
 * viewSizeOf falls back to the latest size when a handle has no entry, and entries are never
 * erased.
 */
#include "engine/wrapper/WrapperState.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Kept as the engine keeps its device texts: at most 63 bytes.
constexpr size_t kDeviceTextMax = 63;

std::atomic<RdpConnectListener*> g_listener{nullptr};

std::mutex g_mutex;
std::string g_device_hostname;
std::string g_device_info;
ViewSize g_lastSize;
// The map is allocated once and never destroyed, so it is not torn down during static destruction
// at exit.
std::map<int64_t, ViewSize>& sizes()
{
    static auto* bySize = new std::map<int64_t, ViewSize>();
    return *bySize;
}

std::string cut(const char* text)
{
    // strnlen stops reading at 63 bytes, so a 100-byte name keeps its first 63 bytes, and null
    // gives the empty text.
    return text ? std::string(text, strnlen(text, kDeviceTextMax)) : std::string();
}

} // namespace

void storeRdpConnectListener(RdpConnectListener* listener)
{
    g_listener.store(listener);
}

RdpConnectListener* currentRdpConnectListener()
{
    return g_listener.load();
}

void storeDeviceInfo(const char* hostName, const char* deviceInfo)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_device_hostname = cut(hostName);
    g_device_info = cut(deviceInfo);
}

std::string deviceHostName()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_device_hostname;
}

std::string deviceDescription()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_device_info;
}

void storeViewSize(int64_t handle, ViewSize size)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The latest size changes even for handle -1, but only real handles get a map entry.
    g_lastSize = size;
    if (handle != -1) {
        sizes()[handle] = size;
    }
}

ViewSize viewSizeOf(int64_t handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = sizes().find(handle);
    return it == sizes().end() ? g_lastSize : it->second;
}
