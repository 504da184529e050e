// The wrapper's few process-wide values: the listener, the device facts
// given by apiInitDeviceInfo, and the view size each connection was opened
// with (kept per handle, so that a late logon report of an older connection
// does not take the size of a newer one).
//
// Threads: every value is guarded; the listener pointer is read on engine
// threads while the main thread may replace it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/wrapper/RdpRemoteConnectInfo.h"

void storeRdpConnectListener(RdpConnectListener* listener);
RdpConnectListener* currentRdpConnectListener();

void storeDeviceInfo(const char* hostName, const char* deviceInfo);
std::string deviceHostName();
std::string deviceDescription();

struct ViewSize {
    int width = 0;
    int height = 0;
};
void storeViewSize(int64_t handle, ViewSize size);
// The size the connection was opened with; the latest size for a handle
// the wrapper did not open.
ViewSize viewSizeOf(int64_t handle);
