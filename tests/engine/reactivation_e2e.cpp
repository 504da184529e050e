// A host that reactivates a running session (Deactivate All, then a new
// Demand Active at the size it now gives), as a host does to resize the
// session or to bring a returning user into the one already running. The
// engine connects to the fake cloud host through its relay, as every
// connection does; after the reactivation the frame is the host's desktop at
// the host's size, pixel for pixel, and a click lands on the pixel aimed at.
#include <gtest/gtest.h>

#include <freerdp/error.h>
#include <freerdp/freerdp.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cloud_host_session_fixture.h"
#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/rdp/pixels/FrameBuffers.h"
#include "resident_pages.h"

using namespace std::chrono_literals;
using rdptest::eventually;
using rdptest::RecordedEvent;

namespace {

constexpr int kAskedWidth = 1024;
constexpr int kAskedHeight = 768;

class ReactivationE2E : public CloudHostSessionFixture {
protected:
    ReactivationE2E() : CloudHostSessionFixture("reactivation-e2e", kAskedWidth, kAskedHeight) {}

    // FreeRDP's own time-out for a reactivation to finish. Set once
    // connected: FreeRDP's connect sequence counts its turns against it too.
    // The client thread reads it only once the host has started the
    // reactivation.
    void setReactivationTimeout(std::chrono::milliseconds timeout)
    {
        rdpContext* context = connection_->record()->ContextPtr.load();
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(freerdp_settings_set_uint32(context->settings, FreeRDP_TcpAckTimeout,
                                                static_cast<UINT32>(timeout.count())));
    }

    // The frame becomes the host's desktop at width x height, whole.
    void expectDesktop(int width, int height) { expectPicture(fakehost::desktopPicture(), width, height); }
};

struct SizeCase {
    const char* name;
    int width;
    int height;
};

class ReactivationAtSize : public ReactivationE2E, public ::testing::WithParamInterface<SizeCase> {};

// The session goes on at the host's size: FreeRDP's resize reaches the
// engine (event 13) when the size changes, the frame follows, and the
// desktop painted at the new size is shown whole; the window's close box
// and the desktop's far corner take clicks. Then the host brings the
// session back to the size first asked for, as a second reactivation.
TEST_P(ReactivationAtSize, GoesOnAtTheHostsSizeWithTheWholePictureAndClicksOnItsPixels)
{
    const SizeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(connectToDesktop());
    const uint8_t* firstBuffer = readFrame(handle(), fakehost::desktopPicture()).buffer;
    const int resizesBefore = connection_->count(EVENT_HANDLE_REDRAW_DESKTOP_RESIZE);

    const int painted = host_.reactivate(c.width, c.height);
    ASSERT_NE(painted, 0);
    ASSERT_TRUE(host_.waitForPainted(painted, 10s)) << "the client never came back from the reactivation";
    expectDesktop(c.width, c.height);
    const bool sameSize = c.width == kAskedWidth && c.height == kAskedHeight;
    EXPECT_EQ(connection_->count(EVENT_HANDLE_REDRAW_DESKTOP_RESIZE), resizesBefore + (sameSize ? 0 : 1));
    if (sameSize) {
        // The returning user: the same frame buffer, only the picture anew.
        EXPECT_EQ(readFrame(handle(), fakehost::desktopPicture()).buffer, firstBuffer);
    }
    // The close box of the desktop's window, and the last pixel.
    expectClickLands(c.width / 5 + c.width / 2 - 20, c.height / 8 + 15);
    expectClickLands(c.width - 1, c.height - 1);
    EXPECT_EQ(connection_->count(EVENT_HANDLE_CON_ERROR), 0);

    const int back = host_.reactivate(kAskedWidth, kAskedHeight);
    ASSERT_TRUE(host_.waitForPainted(back, 10s));
    expectDesktop(kAskedWidth, kAskedHeight);
    expectClickLands(kAskedWidth - 1, kAskedHeight - 1);
    EXPECT_EQ(connection_->count(EVENT_HANDLE_REDRAW_DESKTOP_RESIZE), resizesBefore + (sameSize ? 0 : 2));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReactivationAtSize,
                         ::testing::Values(SizeCase{"Larger", 1366, 900}, SizeCase{"Smaller", 800, 600},
                                           // neither side a multiple of 4 or of 64
                                           SizeCase{"Odd", 1001, 703}, SizeCase{"Same", kAskedWidth, kAskedHeight}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// A host that resizes its session again and again: the session holds its
// current frame, the frame before it keeps its addresses (a reader that kept
// one reads zeros) but none of its memory, and the client's release gives
// back the last of them.
TEST_F(ReactivationE2E, ResizingAgainAndAgainHoldsOneFrameAndTheReleaseNone)
{
    constexpr int kResizes = 20;
    constexpr size_t kLargeFrame = size_t{1280} * 4 * 1024;
    ASSERT_NO_FATAL_FAILURE(connectToDesktop());
    const int resizesBefore = connection_->count(EVENT_HANDLE_REDRAW_DESKTOP_RESIZE);
    std::vector<FrameState> frames;
    for (int i = 0; i < kResizes; ++i) {
        const int width = i % 2 == 0 ? 1280 : kAskedWidth;
        const int height = i % 2 == 0 ? 1024 : kAskedHeight;
        const int painted = host_.reactivate(width, height);
        ASSERT_NE(painted, 0);
        ASSERT_TRUE(host_.waitForPainted(painted, 10s)) << "reactivation " << i;
        FrameState frame;
        ASSERT_TRUE(eventually([&] {
            frame = frameOf(handle());
            return frame.width == width && frame.height == height;
        })) << "reactivation "
            << i;
        frames.push_back(frame);
    }
    // The picture goes on as the host's.
    expectDesktop(kAskedWidth, kAskedHeight);
    EXPECT_EQ(connection_->count(EVENT_HANDLE_REDRAW_DESKTOP_RESIZE), resizesBefore + kResizes);

    EXPECT_LE(rdp::FrameBuffers::heldBytesInProcess(), 2 * kLargeFrame);
    // What the kernel says: the previous frame's pages are back (checked
    // before reading it maps any), the current one is all there.
    const FrameState& current = frames[kResizes - 1];
    const FrameState& previous = frames[kResizes - 2];
    const size_t currentBytes = size_t{4} * current.width * current.height;
    const size_t previousBytes = size_t{4} * previous.width * previous.height;
    const std::optional<size_t> previousResident = rdptest::residentBytes(previous.buffer, previousBytes);
    ASSERT_TRUE(previousResident.has_value()) << "the previous frame's address no longer reads";
    EXPECT_EQ(*previousResident, 0u);
    EXPECT_EQ(previous.buffer[0], 0);
    EXPECT_EQ(previous.buffer[previousBytes - 1], 0);
    const std::optional<size_t> currentResident = rdptest::residentBytes(current.buffer, currentBytes);
    ASSERT_TRUE(currentResident.has_value());
    EXPECT_LE(*currentResident + *previousResident, 2 * kLargeFrame);

    connection_.reset();
    EXPECT_TRUE(eventually([] { return rdp::FrameBuffers::heldBytesInProcess() == 0; }, 10s))
        << rdp::FrameBuffers::heldBytesInProcess() << " bytes of frames held after the release";
}

// The application sets its view's size (at the host's logon, on a
// channel's thread) while the client thread paints: the frames painted from
// then on are scaled to that view. Under ThreadSanitizer the size is
// handed from the setting thread to the painting one with nothing else
// between them.
TEST_F(ReactivationE2E, AViewSizeSetWhileTheHostPaintsScalesTheFramesAfterIt)
{
    constexpr int kViewWidth = kAskedWidth / 2;
    constexpr int kViewHeight = kAskedHeight / 2;
    ASSERT_NO_FATAL_FAILURE(connectToDesktop());
    const size_t before = connection_->events().size();
    ASSERT_EQ(apiSetRdpClientClientWidthAndHeight(handle(), kViewWidth, kViewHeight), 1);
    const int painted = host_.paint(0x336699);
    ASSERT_TRUE(host_.waitForPainted(painted, 10s));
    const std::vector<RecordedEvent> events = connection_->events();
    int redraws = 0;
    for (size_t i = before; i < events.size(); ++i) {
        const RecordedEvent& e = events[i];
        if (e.type != EVENT_HANDLE_REDRAW_ACTION) {
            continue;
        }
        ++redraws;
        // Left and top move out by one pixel, width and height grow by one.
        EXPECT_GE(e.rect[0], -1);
        EXPECT_GE(e.rect[1], -1);
        EXPECT_LE(e.rect[0] + e.rect[2], kViewWidth + 1) << e.rect[0] << "+" << e.rect[2];
        EXPECT_LE(e.rect[1] + e.rect[3], kViewHeight + 1) << e.rect[1] << "+" << e.rect[3];
    }
    EXPECT_GT(redraws, 0);
}

// A host that starts a reactivation and never finishes it: the client
// answers its Demand Active, waits for the rest, and FreeRDP ends the
// connection at its own time-out, not before; the engine reports the end as
// for any connection lost.
TEST_F(ReactivationE2E, ANeverFinishedReactivationEndsAtFreeRdpsTimeOut)
{
    constexpr auto kTimeout = 2000ms;
    ASSERT_NO_FATAL_FAILURE(connectToDesktop());
    ASSERT_NO_FATAL_FAILURE(setReactivationTimeout(kTimeout));

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(host_.stallReactivation(1280, 800));
    ASSERT_TRUE(connection_->waitForEvent(EVENT_HANDLE_CON_ERROR, kTimeout + 10s));
    const auto ended = std::chrono::steady_clock::now() - started;
    EXPECT_GE(ended, kTimeout - 100ms);
    const std::vector<RecordedEvent> events = connection_->events();
    const auto error = std::find_if(events.begin(), events.end(),
                                    [](const RecordedEvent& e) { return e.type == EVENT_HANDLE_CON_ERROR; });
    EXPECT_EQ(error->wParam, ERRINFO_PEER_DISCONNECTED) << error->text;

    ASSERT_TRUE(host_.waitForNoClient(10s));
    EXPECT_GT(host_.stalledUnreadBytes(), 0) << "the client never answered the Demand Active";
}

} // namespace
