#include "cloud_host_session_fixture.h"

#include <freerdp/input.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/rdp/session/RdpSession.h"
#include "engine/wrapper/RdpFrameAccess.h"

using namespace std::chrono_literals;

// The buffer is returned only when the read lock is held, the GDI data call answers 1 and pixels
// are 4 bytes; otherwise it stays null.
FrameState frameOf(int64_t handle)
{
    FrameState state;
    RdpFrameReadLock lock(handle);
    int bytes = 0;
    if (lock.held() && apiGetRdpClientGdiData(handle, &state.width, &state.height, &bytes) == 1 && bytes == 4) {
        state.buffer = apiGetRdpClientGdiBuffer(handle);
    }
    return state;
}

FrameState readFrame(int64_t handle, const fakehost::Picture& picture)
{
    // The read lock is held through frameOf, which takes its own read lock inside this one, and
    // through the whole comparison, so the buffer cannot change while it is read.
    RdpFrameReadLock lock(handle);
    FrameState state = frameOf(handle);
    if (!state.buffer) {
        return state;
    }
    state.pixelsOff = 0;
    for (int y = 0; y < state.height; ++y) {
        for (int x = 0; x < state.width; ++x) {
            // The expected colour goes through asShownAt16Bits before the comparison; a row is
            // width * 4 bytes long.
            const uint32_t want = rdptest::asShownAt16Bits(picture(x, y, state.width, state.height));
            const uint32_t got = rdptest::pixelAt(state.buffer, state.width * 4, x, y);
            // Every differing pixel is counted, but only the first one's coordinates are kept, for
            // example "12,0".
            if (got != want && state.pixelsOff++ == 0) {
                state.firstOff = std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return state;
}

CloudHostSessionFixture::CloudHostSessionFixture(const char* scratchPrefix, int width, int height)
    : askedWidth_(width), askedHeight_(height), scratch_(scratchPrefix)
{}

void CloudHostSessionFixture::SetUp()
{
    rdp::setRelaySocketFolder(scratch_ / "sock");
    ASSERT_TRUE(host_.start()) << host_.error();
    host_.paintDesktop();
    connection_ = std::make_unique<rdptest::EngineConnection>("127.0.0.1", host_.port(), askedWidth_, askedHeight_);
    ASSERT_NE(connection_->record(), nullptr);
}

void CloudHostSessionFixture::TearDown()
{
    // The connection is released before the host stops.
    connection_.reset();
    host_.stop();
}

void CloudHostSessionFixture::connect()
{
    connection_->start();
    ASSERT_TRUE(connection_->waitForEvent(EVENT_HANDLE_CON_RESULT, 20s));
    const std::vector<rdptest::RecordedEvent> events = connection_->events();
    const auto result = std::find_if(events.begin(), events.end(),
                                     [](const rdptest::RecordedEvent& e) { return e.type == EVENT_HANDLE_CON_RESULT; });
    // wParam 0 is the only result accepted; otherwise the event's text is shown. The find_if
    // result is used unchecked, since waitForEvent has already seen this event.
    ASSERT_EQ(result->wParam, 0) << result->text;
    ASSERT_TRUE(host_.waitForClient(10s));
}

void CloudHostSessionFixture::connectToDesktop()
{
    ASSERT_NO_FATAL_FAILURE(connect());
    expectPicture(fakehost::desktopPicture(), askedWidth_, askedHeight_);
}

void CloudHostSessionFixture::expectPicture(const fakehost::Picture& picture, int width, int height)
{
    FrameState frame;
    // Polls for up to 10 s until both the size and every pixel match, and reports the last frame
    // read if they never do.
    const bool shown = rdptest::eventually(
        [&] {
            frame = readFrame(handle(), picture);
            return frame.width == width && frame.height == height && frame.pixelsOff == 0;
        },
        10s);
    EXPECT_TRUE(shown) << "frame " << frame.width << "x" << frame.height << ", " << frame.pixelsOff
                       << " pixels off, the first at " << frame.firstOff << "; wanted " << width << "x" << height;
}

// The release may be at a different point from the press. Exactly the two events after those
// already recorded are checked, with their flags and positions.
void CloudHostSessionFixture::expectClickLands(int x, int y, int releaseX, int releaseY)
{
    const auto u16 = [](int v) { return static_cast<uint16_t>(v); };
    const size_t before = host_.pointerEvents().size();
    const uint16_t down = PTR_FLAGS_BUTTON1 | PTR_FLAGS_DOWN;
    ASSERT_EQ(apiSendRdpClientMouseEvent(handle(), down, u16(x), u16(y)), 1);
    ASSERT_EQ(apiSendRdpClientMouseEvent(handle(), PTR_FLAGS_BUTTON1, u16(releaseX), u16(releaseY)), 1);
    ASSERT_TRUE(host_.waitForPointerEvents(before + 2, 5s));
    const std::vector<fakehost::PointerEvent> events = host_.pointerEvents();
    EXPECT_EQ(events[before], (fakehost::PointerEvent{down, u16(x), u16(y)}));
    EXPECT_EQ(events[before + 1], (fakehost::PointerEvent{PTR_FLAGS_BUTTON1, u16(releaseX), u16(releaseY)}));
}
