// The redraw rectangle and the paint handlers' use of the update lock.
#include <gtest/gtest.h>

#include <freerdp/gdi/gdi.h>
#include <winpr/synch.h>
#include <winpr/thread.h>

#include "engine/core/CalvoraRdp.h"
#include "engine/rdp/session/Paint.h"
#include "rdp_event_capture.h"

namespace {

// One row of the redraw table: the changed rectangle (x, y, w, h), the view size (cw, ch), the
// desktop size (dw, dh), whether smart sizing is on, and the rectangle expected back.
struct RectCase {
    const char* name;
    int32_t x, y, w, h, cw, ch, dw, dh;
    bool smart;
    rdp::RedrawRect expected;
};

// Named in test listings by its case name, not its bytes.
void PrintTo(const RectCase& c, std::ostream* os)
{
    *os << c.name;
}

class RedrawRectTable : public ::testing::TestWithParam<RectCase> {};

TEST_P(RedrawRectTable, ScalesAndWidens)
{
    const RectCase& c = GetParam();
    // HalfSizeView traced: 960/1920 halves the rectangle to 50, 25, 100, 50; x and y then move
    // back by one and width and height grow by one, giving 49, 24, 101, 51. In
    // LeftEdgeTruncatesToZero, 3 halves to 1.5, which truncates to 1 and ends at 0.
    const rdp::RedrawRect r = rdp::redrawRectFor(c.x, c.y, c.w, c.h, c.cw, c.ch, c.dw, c.dh, c.smart);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
}

// A view size of 0 scales everything to 0, leaving only the one-pixel widening. A desktop size of
// 0, or smart sizing off, leaves the rectangle unscaled.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedrawRectTable,
    ::testing::Values(RectCase{"HalfSizeView", 100, 50, 200, 100, 960, 540, 1920, 1080, true, {49, 24, 101, 51}},
                      RectCase{
                          "ViewEqualsDesktop", 100, 50, 200, 100, 1920, 1080, 1920, 1080, true, {99, 49, 201, 101}},
                      RectCase{"ViewNotSetYet", 100, 50, 200, 100, 0, 0, 1920, 1080, true, {-1, -1, 1, 1}},
                      RectCase{"LeftEdgeTruncatesToZero", 3, 4, 10, 10, 960, 540, 1920, 1080, true, {0, 1, 6, 6}},
                      RectCase{"NoSmartSizing", 100, 50, 200, 100, 960, 540, 1920, 1080, false, {99, 49, 201, 101}},
                      RectCase{"ZeroDesktopIsNotScaled", 10, 10, 5, 5, 960, 540, 0, 0, true, {9, 9, 6, 6}}),
    [](const ::testing::TestParamInfo<RectCase>& info) { return std::string(info.param.name); });

// True only when this thread owns g_synclock_upd: winpr keeps the owner's thread id, cast to a
// HANDLE, in OwningThread.
bool holdsUpdateLock()
{
    return g_synclock_upd.OwningThread == reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()));
}

// A record whose context has a hand-made GDI surface with an invalid region.
class PaintHandlers : public ::testing::Test {
protected:
    // 1920x1080 is the desktop size that the 960x540 view in the tests below is scaled against.
    void SetUp() override
    {
        g_cur_screenw = 1920;
        g_cur_screenh = 1080;
        handle_ = apiCreateNewRdpClientSettingById();
        record_ = getRdpClientObject(handle_);
        ASSERT_NE(record_, nullptr);
        context_ = record_->ContextPtr.load();
        // Links invalid_ to hwnd_, hdc_, primary_ and gdi_, so the handlers reach the region
        // through context->gdi->primary->hdc->hwnd->invalid.
        hwnd_.invalid = &invalid_;
        hdc_.hwnd = &hwnd_;
        primary_.hdc = &hdc_;
        gdi_.primary = &primary_;
        context_->gdi = &gdi_;
    }
    void TearDown() override
    {
        // Detached before the stop, so the record is left pointing at none of the fixture's
        // members, which end with the test.
        context_->gdi = nullptr;
        apiToStopRdp(handle_);
    }

    // Stands in for a frame having drawn one rectangle: a single non-empty invalid region.
    void drawn(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        invalid_.x = x;
        invalid_.y = y;
        invalid_.w = w;
        invalid_.h = h;
        invalid_.null = FALSE;
        hwnd_.ninvalid = 1;
    }

    rdptest::EventCapture events_;
    int64_t handle_ = -1;
    RdpClientObject* record_ = nullptr;
    rdpContext* context_ = nullptr;
    rdpGdi gdi_{};
    gdiBitmap primary_{};
    GDI_DC hdc_{};
    GDI_WND hwnd_{};
    GDI_RGN invalid_{};
};

TEST_F(PaintHandlers, FrameRaisesOneScaledRedrawUnderTheUpdateLock)
{
    apiSetRdpClientClientWidthAndHeight(handle_, 960, 540);
    ASSERT_TRUE(rdp::client_view_default_begin_paint(context_));
    EXPECT_TRUE(holdsUpdateLock());
    EXPECT_TRUE(invalid_.null); // BeginPaint starts the frame empty
    drawn(100, 50, 200, 100);
    ASSERT_TRUE(rdp::client_view_default_end_paint(context_));
    EXPECT_FALSE(holdsUpdateLock());
    EXPECT_EQ(hwnd_.ninvalid, 0);
    const auto redraws = events_.of(EVENT_HANDLE_REDRAW_ACTION);
    ASSERT_EQ(redraws.size(), 1u);
    EXPECT_EQ(redraws[0].handle, handle_);
    // The first four numbers are the HalfSizeView result. The last four are the rectangle as
    // drawn.
    EXPECT_EQ(redraws[0].rect, (std::vector<int32_t>{49, 24, 101, 51, 100, 50, 200, 100}))
        << "scaled to the view, then in frame pixels";
}

TEST_F(PaintHandlers, BeforeTheViewSizeIsKnownTheFramePixelsStillSayWhatChanged)
{
    // The view size is set at the host's logon; frames come before it.
    ASSERT_TRUE(rdp::client_view_default_begin_paint(context_));
    drawn(300, 200, 64, 32);
    ASSERT_TRUE(rdp::client_view_default_end_paint(context_));
    const auto redraws = events_.of(EVENT_HANDLE_REDRAW_ACTION);
    ASSERT_EQ(redraws.size(), 1u);
    // The view size was never set, so the scaled part is the ViewNotSetYet value.
    EXPECT_EQ(redraws[0].rect, (std::vector<int32_t>{-1, -1, 1, 1, 300, 200, 64, 32}));
}

TEST_F(PaintHandlers, FrameWithNothingDrawnRaisesNoRedraw)
{
    ASSERT_TRUE(rdp::client_view_default_begin_paint(context_));
    ASSERT_TRUE(rdp::client_view_default_end_paint(context_));
    EXPECT_FALSE(holdsUpdateLock());
    EXPECT_TRUE(events_.of(EVENT_HANDLE_REDRAW_ACTION).empty());
}

TEST_F(PaintHandlers, EndPaintWithoutItsBeginLeavesTheLockAlone)
{
    // FreeRDP calls EndPaint even when BeginPaint failed; another thread's
    // hold of the lock must not be released by it.
    context_->gdi = nullptr;
    // Without a GDI surface, BeginPaint fails and takes no lock. EndPaint then also fails and
    // releases nothing.
    EXPECT_FALSE(rdp::client_view_default_begin_paint(context_));
    EXPECT_FALSE(holdsUpdateLock());
    EXPECT_FALSE(rdp::client_view_default_end_paint(context_));
    EXPECT_FALSE(holdsUpdateLock());
    // This thread now holds the lock itself. Had EndPaint released it, holdsUpdateLock would turn
    // false below.
    EnterCriticalSection(&g_synclock_upd);
    context_->gdi = &gdi_;
    EXPECT_TRUE(rdp::client_view_default_end_paint(context_));
    EXPECT_TRUE(holdsUpdateLock()); // still the caller's own hold
    LeaveCriticalSection(&g_synclock_upd);
}

} // namespace
