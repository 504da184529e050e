// A host that asks for a desktop larger than any frame the engine makes
// (past 8192 x 8192 at 4 bytes), at its first activation or at a
// reactivation: the frame is refused before anything is mapped, with one log
// line naming the size and the bound; the session ends as one the host
// closed (error info 4502, then the client's stop); the process's resident
// memory stays within the bound of where it was; and a new connection to
// the same host gets its desktop.
#include <gtest/gtest.h>

#include <freerdp/error.h>
#include <winpr/wlog.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "address_space_cap.h"
#include "cloud_host_session_fixture.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/rdp/pixels/FrameBuffers.h"
#include "engine/wrapper/RdpFrameAccess.h"
#include "process_status.h"

using namespace std::chrono_literals;
using rdptest::RecordedEvent;

namespace {

constexpr int kAskedWidth = 1024;
constexpr int kAskedHeight = 768;
constexpr long long kMiB = 1 << 20;
// Room above the bound for the address space while the host asks: a frame
// that is not refused fails to map there, as on a machine out of memory,
// instead of taking 16 GiB of this one.
constexpr size_t kAddressSpaceHeadroom = size_t{2} << 30;

// The peak resident memory (VmHWM) starts again from what is resident now.
bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// Every engine log line that names the frame bound, caught at WinPR's root
// logger (the engine's loggers write through it).
std::mutex g_linesMutex;
std::vector<std::string> g_boundLines;

BOOL catchLine(const wLogMessage* message)
{
    if (message->TextString && std::strstr(message->TextString, "past the bound")) {
        std::lock_guard<std::mutex> lock(g_linesMutex);
        g_boundLines.emplace_back(message->TextString);
    }
    return TRUE;
}

enum class Road { FirstActivation, Reactivation };

struct HostileCase {
    const char* name;
    Road road;
    int width;
    int height;
};

class FrameBoundSession : public CloudHostSessionFixture {
protected:
    FrameBoundSession() : CloudHostSessionFixture("frame-bound-e2e", kAskedWidth, kAskedHeight) {}

    void SetUp() override
    {
        wLog* root = WLog_GetRoot();
        ASSERT_TRUE(WLog_SetLogAppenderType(root, WLOG_APPENDER_CALLBACK));
        wLogCallbacks callbacks{};
        callbacks.message = catchLine;
        ASSERT_TRUE(WLog_ConfigureAppender(WLog_GetLogAppender(root), "callbacks", &callbacks));
        CloudHostSessionFixture::SetUp();
    }

    void TearDown() override
    {
        CloudHostSessionFixture::TearDown();
        WLog_SetLogAppenderType(WLog_GetRoot(), WLOG_APPENDER_CONSOLE);
    }

    // The session's end as the engine reports a host that closed it: error
    // info 4502, then the client's stop; the host sees its client go.
    void expectEndedAsByTheHost()
    {
        ASSERT_TRUE(connection_->waitForEvent(EVENT_HANDLE_CON_ERROR, 20s));
        ASSERT_TRUE(connection_->waitForEvent(EVENT_HANDLE_CLIENT_STOP_ACTION, 20s));
        const std::vector<RecordedEvent> events = connection_->events();
        const auto error = std::find_if(events.begin(), events.end(),
                                        [](const RecordedEvent& e) { return e.type == EVENT_HANDLE_CON_ERROR; });
        EXPECT_EQ(error->wParam, ERRINFO_PEER_DISCONNECTED) << error->text;
        EXPECT_EQ(error->status, CLI_STATUS_DISCONNECTED);
        EXPECT_FALSE(error->text.empty());
        EXPECT_EQ(connection_->count(EVENT_HANDLE_CON_ERROR), 1);
        EXPECT_TRUE(host_.waitForNoClient(10s));
    }
};

class FrameBoundE2E : public FrameBoundSession, public ::testing::WithParamInterface<HostileCase> {};

// The largest frame itself is made: the session goes on at 8192 x 8192,
// painted to its far corner, which takes a click, and comes back.
TEST_F(FrameBoundSession, AReactivationToTheLargestFrameGoesOn)
{
    constexpr int kSide = 8192;
    ASSERT_NO_FATAL_FAILURE(connectToDesktop());
    const long long residentBefore = rdptest::statusBytes("VmRSS:");
    const int painted = host_.reactivate(kSide, kSide);
    ASSERT_NE(painted, 0);
    ASSERT_TRUE(host_.waitForPainted(painted, 60s)) << "the client never came back from the reactivation";
    const FrameState frame = frameOf(handle());
    ASSERT_EQ(frame.width, kSide);
    ASSERT_EQ(frame.height, kSide);
    // The host has sent the whole picture; the client draws it as it
    // arrives, its far corner last.
    const uint32_t wanted = rdptest::asShownAt16Bits(fakehost::desktopPicture()(kSide - 1, kSide - 1, kSide, kSide));
    uint32_t corner = 0;
    EXPECT_TRUE(rdptest::eventually(
        [&] {
            RdpFrameReadLock lock(handle());
            const FrameState held = frameOf(handle());
            corner = held.buffer && held.width == kSide && held.height == kSide
                         ? rdptest::pixelAt(held.buffer, kSide * 4, kSide - 1, kSide - 1)
                         : 0;
            return corner == wanted;
        },
        60s))
        << "the far corner reads " << corner << ", wanted " << wanted;
    std::printf("Reactivation8192: resident %lld MiB before, %lld MiB at 8192 x 8192\n", residentBefore / kMiB,
                rdptest::statusBytes("VmRSS:") / kMiB);
    expectClickLands(kSide - 1, kSide - 1);
    EXPECT_EQ(connection_->count(EVENT_HANDLE_CON_ERROR), 0);
    {
        std::lock_guard<std::mutex> lock(g_linesMutex);
        EXPECT_TRUE(g_boundLines.empty()) << g_boundLines[0];
    }

    const int back = host_.reactivate(kAskedWidth, kAskedHeight);
    ASSERT_TRUE(host_.waitForPainted(back, 60s));
    expectPicture(fakehost::desktopPicture(), kAskedWidth, kAskedHeight);
}

// The frame of the size asked is refused, the memory stays, the end is the
// host's, and the host's next client (at a size it can show) gets the
// desktop.
TEST_P(FrameBoundE2E, AFramePastTheBoundIsRefusedAndTheSessionEndsAsTheHostsDoes)
{
    const HostileCase& c = GetParam();
    const size_t askedBytes = size_t{4} * c.width * c.height;
    if (c.road == Road::FirstActivation) {
        host_.setFirstDesktopSize(c.width, c.height);
    } else {
        ASSERT_NO_FATAL_FAILURE(connectToDesktop());
    }
    const long long residentBefore = rdptest::statusBytes("VmRSS:");
    ASSERT_TRUE(resetPeakResident());
    {
        const rdptest::AddressSpaceCap cap(kAddressSpaceHeadroom);
        ASSERT_TRUE(cap.held());
        if (c.road == Road::FirstActivation) {
            connection_->start();
            ASSERT_TRUE(connection_->waitForEvent(EVENT_HANDLE_CON_RESULT, 20s));
            const std::vector<RecordedEvent> events = connection_->events();
            const auto result = std::find_if(events.begin(), events.end(),
                                             [](const RecordedEvent& e) { return e.type == EVENT_HANDLE_CON_RESULT; });
            EXPECT_EQ(result->wParam, -1);
            EXPECT_EQ(connection_->count(EVENT_HANDLE_CLIENT_VIEW_POST_CONNECT), 0);
        } else {
            ASSERT_NE(host_.reactivate(c.width, c.height), 0);
        }
        ASSERT_NO_FATAL_FAILURE(expectEndedAsByTheHost());
    }
    const long long peak = rdptest::statusBytes("VmHWM:");
    const long long residentAfter = rdptest::statusBytes("VmRSS:");
    std::printf("%s: resident %lld MiB before, peak %lld MiB, after %lld MiB\n", c.name, residentBefore / kMiB,
                peak / kMiB, residentAfter / kMiB);
    EXPECT_LE(peak - residentBefore, static_cast<long long>(rdp::FrameBuffers::kMaxFrameBytes))
        << "resident memory rose from " << residentBefore / kMiB << " MiB to a peak of " << peak / kMiB << " MiB";
    {
        std::lock_guard<std::mutex> lock(g_linesMutex);
        ASSERT_EQ(g_boundLines.size(), 1u) << "no log line named the bound";
        EXPECT_NE(g_boundLines[0].find("(" + std::to_string(askedBytes) + " bytes)"), std::string::npos)
            << g_boundLines[0];
        EXPECT_NE(g_boundLines[0].find(std::to_string(rdp::FrameBuffers::kMaxFrameBytes)), std::string::npos)
            << g_boundLines[0];
        g_boundLines.clear();
    }

    // A new connection, as the user's reconnect makes, to a host that now
    // gives the size asked for.
    host_.setFirstDesktopSize(kAskedWidth, kAskedHeight);
    connection_ = std::make_unique<rdptest::EngineConnection>("127.0.0.1", host_.port(), askedWidth_, askedHeight_);
    ASSERT_NE(connection_->record(), nullptr);
    ASSERT_NO_FATAL_FAILURE(connectToDesktop());
    expectClickLands(kAskedWidth - 1, kAskedHeight - 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameBoundE2E,
                         ::testing::Values(HostileCase{"FirstActivation16384", Road::FirstActivation, 16384, 16384},
                                           HostileCase{"FirstActivation65535", Road::FirstActivation, 65535, 65535},
                                           HostileCase{"Reactivation16384", Road::Reactivation, 16384, 16384},
                                           HostileCase{"Reactivation65535", Road::Reactivation, 65535, 65535}),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
