// Shared set-up of the platform-selection and cloud-connection tests: a
// fresh record with the device fields filled in, short durations, the
// event recorder, and helpers to hand the record platform and cloud-centre
// entries.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "build_slowdown.h"
#include "engine/api/CalvoraApi.h"
#include "engine/cloud/CloudConnection.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/PlatformLists.h"
#include "engine/platform/SelectionTuning.h"
#include "engine_test_support.h"

// Scaled-down windows: 3000/9000 ms become 300/900 ms.
inline void useShortSelectionTimes()
{
    SelectionTuning& t = selectionTuning();
    t.earlyEndMs = 300;
    t.giveUpMs = 900;
    t.requestTimeoutMs = 2000;
    t.connectPauseMs = 20;
    t.gatewayWaitStepMs = 10;
    t.gatewayWaitSteps = 100;
}

inline void useShortCloudTimes()
{
    CloudTuning& t = cloudTuning();
    t.heartbeatMs = 500;
    t.loopWaitMs = 50;
    t.connectPauseMs = 20;
    t.connectTimeoutMs = 2000;
    t.slotStepMs = 10;
}

inline RdpClientObject* newRecord()
{
    apiOnInitLib();
    EventRecorder::install();
    const int64_t h = apiCreateNewRdpClientSettingById();
    EXPECT_GE(h, 2);
    RdpClientObject* r = apiGetRdpClientObject(h);
    apiSetRdpClientBufSerialNumber(h, "SERIAL-7");
    apiSetRdpClientBufUniqueCldgp(h, "group-0");
    apiSetRdpClientDeviceHostName(h, "host-mac");
    apiSetRdpClientDeviceInfo(h, "macOS 14");
    return r;
}

inline void addPlatform(RdpClientObject* r, const char* ip, uint16_t port)
{
    CriticalSectionGuard guard(r->GLock);
    appendPlatformEntry(&r->GCldpltaddr, newPlatformEntry("Dyn00-00-00-00-00-00", ip, port));
}

inline void addCloudCentre(RdpClientObject* r, const char* name, const char* ip, uint16_t port)
{
    CriticalSectionGuard guard(r->GLock);
    appendPlatformEntry(&r->GCldctraddr, newPlatformEntry(name, ip, port));
}

// The command codes raised for the record, in order.
inline std::vector<int64_t> raisedCodes(const RdpClientObject* r)
{
    std::vector<int64_t> codes;
    for (const RecordedEvent& e : EventRecorder::events()) {
        if (e.handle == r->CliIndex && e.type == EVENT_HANDLE_SEND_MSG_COMMAND) {
            codes.push_back(e.wParam);
        }
    }
    return codes;
}

inline int64_t msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Polls `done` every 5 ms until it holds or `timeoutMs` passes: a plain
// build's time-out on an idle machine, scaled here for the build and a
// loaded machine (it only ever ends a wait that failed).
template <typename Pred>
bool eventually(Pred done, int timeoutMs = 3000)
{
    const int limitMs = build_slowdown::scaledMs(timeoutMs);
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (msSince(start) > limitMs) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
