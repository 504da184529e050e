// The bound on a bitmap's claimed size follows the frame as the host resizes
// it: within one session (and one process) a frame that grows takes the
// larger bitmaps its new size allows, and one that shrinks refuses again
// what only the larger frame allowed.
#include <gtest/gtest.h>

#include <freerdp/gdi/gdi.h>

#include <string>

#include "engine/rdp/pixels/BitmapUpdate.h"
#include "offline_gdi.h"

namespace {

// Past the bound of a 200 x 150 frame (256 x 192), within that of a
// 640 x 480 one (640 x 512).
constexpr UINT32 kClaimWidth = 300;
constexpr UINT32 kClaimHeight = 150;

TEST(BitmapBoundAfterResize, FollowsTheFrameAsItGrowsAndShrinks)
{
    struct Step {
        UINT32 frameWidth;
        UINT32 frameHeight;
        bool drawn;
    };
    // Small first, then larger, then small again: a bound kept from any
    // one frame gets one of the steps wrong.
    const Step steps[] = {{200, 150, false}, {640, 480, true}, {200, 150, false}, {640, 480, true}};
    OfflineGdi offline(steps[0].frameWidth, steps[0].frameHeight);
    ASSERT_TRUE(offline.ok());
    rdp::installBitmapUpdate(offline.context());
    for (const Step& step : steps) {
        const std::string name = "frame " + std::to_string(step.frameWidth) + "x" + std::to_string(step.frameHeight);
        SCOPED_TRACE(name);
        ASSERT_TRUE(gdi_resize(offline.gdi(), step.frameWidth, step.frameHeight));
        offline.scratch().fitFrame(step.frameWidth, step.frameHeight);
        // Interleaved runs of the background colour: they decode at any size.
        EXPECT_EQ(offline.drawZeroBitmap(16, kClaimWidth, kClaimHeight, true), step.drawn ? TRUE : FALSE);
    }
}

} // namespace
