// The smooth stretch of the host's frame to the session window.

#include "app/session/FrameStretch.h"
#include "app/session/RemoteViewMapping.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Every pixel differs from its neighbours, sharply in places, so that a
// wrong tap or weight shows.
QImage patternFrame(QSize size)
{
    QImage frame(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            frame.setPixel(x, y, qRgb((x * 7) & 0xff, (y * 13) & 0xff, ((x ^ y) * 5) & 0xff));
        }
    }
    return frame;
}

int largestChannelDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max(
                {largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

QImage stretchOf(const QImage& frame, QSize window, const QRect& part)
{
    FrameStretch stretch;
    stretch.readRows(frame, viewScaleFor(window, frame.size()), part);
    // A copy: the stretch's own image lives only until its next readRows.
    return stretch.finish().copy();
}

QImage wholeStretch(const QImage& frame, QSize window)
{
    return stretchOf(frame, window, QRect(QPoint(), window));
}

struct Case {
    const char* name;
    QSize window;
};
const QSize kFrame(320, 240);
const std::vector<Case> kCases{{"shrunk by a title bar", {320, 221}},
                               {"enlarged", {640, 480}},
                               {"uneven", {517, 301}},
                               {"halved", {160, 120}},
                               {"narrowed only", {301, 240}}};

TEST(FrameStretch, LooksLikeThePaintersSmoothTransform)
{
    const QImage frame = patternFrame(kFrame);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QImage painted(c.window, QImage::Format_RGB32);
        {
            QPainter painter(&painted);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(QPointF(), QSizeF(c.window)), frame);
        }
        const QImage stretched = wholeStretch(frame, c.window);
        ASSERT_EQ(stretched.size(), c.window);
        // Both blend the same two neighbours on each axis; the painter steps
        // in 16.16 fixed point and rounds between its passes.
        EXPECT_LE(largestChannelDifference(stretched, painted), 3);
    }
}

TEST(FrameStretch, APartIsExactlyThatPartOfTheWhole)
{
    const QImage frame = patternFrame(kFrame);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const QImage whole = wholeStretch(frame, c.window);
        const QRect window(QPoint(), c.window);
        // Inside, a single pixel, and up to the window's right and bottom
        // edges (where the taps are clamped to the frame).
        for (const QRect& wanted : {QRect(0, 0, 40, 30), QRect(101, 57, 33, 21), QRect(7, 3, 1, 1),
                                    QRect(QPoint(c.window.width() - 23, c.window.height() - 17), c.window)}) {
            const QRect part = wanted & window;
            EXPECT_EQ(stretchOf(frame, c.window, part), whole.copy(part))
                << part.x() << "," << part.y() << " " << part.width() << "x" << part.height();
        }
    }
}

TEST(FrameStretch, OneToOneIsACopyAndNothingIsMadeWithoutAScaleOrFrame)
{
    const QImage frame = patternFrame(kFrame);
    EXPECT_EQ(wholeStretch(frame, kFrame), frame);

    FrameStretch stretch;
    stretch.readRows(frame, ViewScale{}, QRect(0, 0, 10, 10));
    EXPECT_TRUE(stretch.finish().isNull());
    stretch.readRows(QImage(), viewScaleFor({160, 120}, kFrame), QRect(0, 0, 10, 10));
    EXPECT_TRUE(stretch.finish().isNull());
    stretch.readRows(frame, viewScaleFor({160, 120}, kFrame), QRect());
    EXPECT_TRUE(stretch.finish().isNull());
}

// A window painted once at another size before it takes the frame's must
// not keep that stretch's rows for the rest of the session.
TEST(FrameStretch, ReleaseLetsGoOfItsRowsAndTheNextStretchIsTheSame)
{
    const QImage frame = patternFrame(kFrame);
    const ViewScale scale = viewScaleFor({200, 150}, kFrame);
    const QRect window(0, 0, 200, 150);
    FrameStretch stretch;
    stretch.readRows(frame, scale, window);
    const QImage before = stretch.finish().copy();
    QImage shared = stretch.finish();
    ASSERT_FALSE(shared.isDetached());

    stretch.release();
    EXPECT_TRUE(shared.isDetached());
    EXPECT_TRUE(stretch.finish().isNull());
    stretch.readRows(frame, scale, window);
    EXPECT_EQ(stretch.finish(), before);
}

} // namespace
