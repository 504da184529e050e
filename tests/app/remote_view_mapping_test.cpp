// The geometry between the session window and the host's frame.

#include "app/session/RemoteViewMapping.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each case traces window divided by frame per axis: 1920/1280 and 1080/720 both give 1.5, and
// 1000/2000 gives 0.5 while 1000/1000 gives 1.0.
TEST(RemoteViewMapping, ScaleIsWindowOverFrameOnEachAxis)
{
    struct Case {
        QSize window;
        QSize frame;
        double x;
        double y;
    };
    const std::vector<Case> cases{
        {{1920, 1080}, {1280, 720}, 1.5, 1.5},
        {{1000, 1000}, {2000, 1000}, 0.5, 1.0},
        {{1024, 768}, {1024, 768}, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        const ViewScale scale = viewScaleFor(c.window, c.frame);
        EXPECT_TRUE(scale.isValid());
        EXPECT_DOUBLE_EQ(scale.x, c.x);
        EXPECT_DOUBLE_EQ(scale.y, c.y);
    }
    // A zero window size, or a zero frame width alone, yields a scale that reports itself invalid.
    EXPECT_FALSE(viewScaleFor({0, 0}, {1280, 720}).isValid());
    EXPECT_FALSE(viewScaleFor({1920, 1080}, {0, 720}).isValid());
}

TEST(RemoteViewMapping, WindowPositionsBecomeFramePixelsKeptInsideTheFrame)
{
    const ViewScale scale = viewScaleFor({1920, 1080}, {1280, 720});
    struct Case {
        QPointF window;
        QPoint frame;
    };
    // Window points divide by the scale, truncate and clamp to 0..size-1: 151/1.5 = 100.67 gives
    // 100, and 5000/1.5 = 3333 clamps to 1279.
    const std::vector<Case> cases{
        {{300, 151}, {200, 100}}, // quotients truncated
        {{0, 0}, {0, 0}},
        {{1919.9, 1079.9}, {1279, 719}}, // the far edge stays inside
        {{-3, -40}, {0, 0}},             // a drag beyond the left and top edges
        {{5000, 2000}, {1279, 719}},     // and beyond the right and bottom ones
    };
    for (const Case& c : cases) {
        const auto point = framePointOf(c.window, scale, {1280, 720});
        ASSERT_TRUE(point.has_value());
        EXPECT_EQ(*point, c.frame) << c.window.x() << "," << c.window.y();
    }
}

TEST(RemoteViewMapping, NothingMapsBeforeAFrameWasPainted)
{
    // A default ViewScale, or an empty frame with a valid scale, gives no point at all.
    EXPECT_FALSE(framePointOf({10, 10}, ViewScale{}, {1280, 720}).has_value());
    EXPECT_FALSE(framePointOf({10, 10}, viewScaleFor({100, 100}, {100, 100}), {0, 0}).has_value());
}

TEST(RemoteViewMapping, WheelRotationsFitTheNineBitField)
{
    struct Case {
        int delta;
        int rotation;
        unsigned field; // what the host's nine-bit field carries
    };
    // Deltas clamp to ±255 and keep two's complement in nine bits, so -120 becomes 512-120 = 0x188
    // and -360 becomes 0x101.
    const std::vector<Case> cases{
        {120, 120, 0x078},   {-120, -120, 0x188},  {255, 255, 0x0FF}, {360, 255, 0x0FF},
        {-360, -255, 0x101}, {-2400, -255, 0x101}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        const int rotation = wheelRotationOf(c.delta);
        EXPECT_EQ(rotation, c.rotation) << c.delta;
        EXPECT_EQ(static_cast<unsigned>(rotation) & 0x1FF, c.field) << c.delta;
        // Bit 8 of the field is set exactly when the delta was negative.
        EXPECT_EQ((static_cast<unsigned>(rotation) & 0x100) != 0, c.delta < 0) << "direction kept for " << c.delta;
    }
}

TEST(RemoteViewMapping, AChangeOfFramePixelsShowsInTheWindowPartOverIt)
{
    struct Case {
        const char* name;
        QSize window;
        QSize frame;
        QRect frameRect;
        QRect windowRect;
    };
    // At scale 2, (100,50,20,10) becomes (200,100,40,20), widened by 4 on each side; at 748/768
    // the y span 97.4..107.1 widens to 95..110, and x clips at 0.
    const std::vector<Case> cases = {
        {"1:1 exactly there", {1024, 768}, {1024, 768}, {100, 50, 20, 10}, {100, 50, 20, 10}},
        {"enlarged, grown by the filter's reach", {640, 480}, {320, 240}, {100, 50, 20, 10}, {196, 96, 48, 28}},
        {"shrunk, rounded outwards", {1024, 748}, {1024, 768}, {0, 100, 10, 10}, {0, 95, 12, 15}},
        {"kept in the window", {640, 480}, {320, 240}, {310, 230, 10, 10}, {616, 456, 24, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windowRectOfChange(c.frameRect, viewScaleFor(c.window, c.frame), c.window), c.windowRect);
    }
    // An invalid scale marks the whole window as changed.
    EXPECT_EQ(windowRectOfChange({5, 5, 1, 1}, ViewScale{}, {200, 100}), QRect(0, 0, 200, 100))
        << "before the first paint everything may show it";
}

} // namespace
