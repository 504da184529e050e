// The bitmap handler's decode scratch: kept from bitmap to bitmap, so that a
// bitmap of a size already seen faults no page in again; shrunk to the new
// bound when the frame shrinks; given back when the session's client goes.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <freerdp/codec/color.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>

#include <cstring>
#include <string>

#include "engine/api/CalvoraApi.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/rdp/pixels/BitmapClaim.h"
#include "engine/rdp/pixels/BitmapUpdate.h"
#include "engine/rdp/pixels/DecodeScratch.h"
#include "engine/rdp/session/Paint.h"
#include "engine/rdp/session/RdpSession.h"
#include "offline_gdi.h"

namespace {

constexpr UINT32 kFrameWidth = 1024;
constexpr UINT32 kFrameHeight = 768;

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

struct Bitmap {
    const char* name;
    UINT32 bpp;
    UINT32 width, height;
};

// One compressed bitmap of 16 zero bytes at 0,0: in interleaved coding runs
// of the background colour, which decode; in planar coding too short, so
// the decoder refuses it once its scratch is had.
BOOL draw(OfflineGdi& gdi, const Bitmap& b)
{
    gdi.gdi()->primary->hdc->hwnd->ninvalid = 0;
    return gdi.drawZeroBitmap(b.bpp, b.width, b.height, true);
}

// A frame-sized bitmap drawn again, and a tile after it, touch only pages
// the first one put in place (it alone needs hundreds of them), whether the
// bitmap was drawn or refused by its decoder.
TEST(BitmapDecodeScratch, BitmapOfASizeAlreadySeenFaultsNoPagesAgain)
{
    const Bitmap bitmaps[] = {
        {"16 bpp interleaved", 16, kFrameWidth, kFrameHeight},
        {"24 bpp interleaved", 24, kFrameWidth, kFrameHeight},
        {"32 bpp planar, refused by its decoder", 32, kFrameWidth, kFrameHeight},
    };
    for (const Bitmap& b : bitmaps) {
        SCOPED_TRACE(b.name);
        OfflineGdi gdi(kFrameWidth, kFrameHeight);
        ASSERT_TRUE(gdi.ok());
        rdp::installBitmapUpdate(gdi.context());
        const BOOL drawn = draw(gdi, b);
        EXPECT_EQ(drawn, b.bpp != 32);
        const uint8_t* storage = gdi.scratch().take(1, 0);
        const size_t mapped = gdi.scratch().mappedBytes();
        const long scratchPages = static_cast<long>(mapped / 4096);
        ASSERT_GT(scratchPages, 300);

        const long before = minorFaults();
        EXPECT_EQ(draw(gdi, b), drawn);
        EXPECT_EQ(draw(gdi, {"tile", b.bpp, 64, 64}), b.bpp != 32 ? TRUE : FALSE);
        const long faults = minorFaults() - before;
        // A few pages for the process's own bookkeeping, not the bitmap's.
        EXPECT_LT(faults, scratchPages / 16) << "of a scratch of " << scratchPages << " pages";
        EXPECT_EQ(gdi.scratch().take(1, 0), storage);
        EXPECT_EQ(gdi.scratch().mappedBytes(), mapped);
    }
}

// What the scratch keeps after a frame change, against the frame's claim
// bound: never more than the new bound, the pages below it kept in place.
TEST(DecodeScratch, FrameShrinkKeepsNoMoreThanTheNewBound)
{
    rdp::DecodeScratch scratch;
    const size_t bound = rdp::claimBoundBytes(kFrameWidth, kFrameHeight);
    uint8_t* bytes = scratch.take(bound, bound);
    ASSERT_NE(bytes, nullptr);
    std::memset(bytes, 0x5A, bound);

    scratch.fitFrame(kFrameWidth, kFrameHeight);
    EXPECT_EQ(scratch.mappedBytes(), bound);

    scratch.fitFrame(640, 480);
    const size_t smaller = rdp::claimBoundBytes(640, 480);
    EXPECT_EQ(scratch.mappedBytes(), smaller);
    EXPECT_EQ(scratch.take(smaller, smaller), bytes);
    EXPECT_EQ(bytes[smaller - 1], 0x5A);

    // A larger frame keeps what there is; its larger bitmaps map afresh.
    scratch.fitFrame(1920, 1080);
    EXPECT_EQ(scratch.mappedBytes(), smaller);
    EXPECT_NE(scratch.take(bound, rdp::claimBoundBytes(1920, 1080)), nullptr);
    EXPECT_EQ(scratch.mappedBytes(), bound);

    scratch.fitFrame(0, 0);
    EXPECT_EQ(scratch.mappedBytes(), 0u);
    scratch.release();
    EXPECT_EQ(scratch.mappedBytes(), 0u);
}

// A connection's scratch through its own roads: the desktop resize shrinks
// it to the new frame's bound, and the end of the client gives it back.
TEST(DecodeScratch, DesktopResizeShrinksItAndTheSessionsEndGivesItBack)
{
    g_cur_screenw = kFrameWidth;
    g_cur_screenh = kFrameHeight;
    const int64_t handle = apiCreateNewRdpClientSettingById();
    RdpClientObject* record = getRdpClientObject(handle);
    ASSERT_NE(record, nullptr);
    rdpContext* context = record->ContextPtr.load();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(rdp::initFrameBuffer(context->instance));
    rdp::DecodeScratch& scratch = rdp::sessionOf(record).decodeScratch;
    const size_t bound = rdp::claimBoundBytes(kFrameWidth, kFrameHeight);
    ASSERT_NE(scratch.take(bound, bound), nullptr);

    freerdp_settings_set_uint32(context->settings, FreeRDP_DesktopWidth, 800);
    freerdp_settings_set_uint32(context->settings, FreeRDP_DesktopHeight, 600);
    ASSERT_TRUE(rdp::client_view_default_desktop_resize(context));
    EXPECT_EQ(context->gdi->width, 800);
    EXPECT_LE(scratch.mappedBytes(), rdp::claimBoundBytes(800, 600));
    EXPECT_GT(scratch.mappedBytes(), 0u);

    rdp::releaseGdi(context);
    apiToStopRdp(handle);
    EXPECT_EQ(rdp::sessionOf(record).decodeScratch.mappedBytes(), 0u);
}

} // namespace
