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

QImage wholeStretch(const QImage& frame, QSize window)
{
    QImage out;
    stretchFramePart(frame, frame.rect(), frame.size(), viewScaleFor(window, frame.size()), QRect(QPoint(), window),
                     out);
    return out;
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

TEST(FrameStretch, APartMadeFromItsOwnSourcePixelsIsThatPartOfTheWhole)
{
    const QImage frame = patternFrame(kFrame);
    const std::vector<QRect> parts{{0, 0, 40, 30}, {101, 57, 33, 21}, {7, 3, 1, 1}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const QImage whole = wholeStretch(frame, c.window);
        const ViewScale scale = viewScaleFor(c.window, kFrame);
        std::vector<QRect> windowParts = parts;
        // Up to the window's right and bottom edges.
        windowParts.push_back(QRect(QPoint(c.window.width() - 23, c.window.height() - 17), c.window));
        for (const QRect& wanted : windowParts) {
            const QRect part = wanted & QRect(QPoint(), c.window);
            const QRect source = frameSourceRectOf(part, scale, kFrame);
            QImage out;
            stretchFramePart(frame.copy(source), source, kFrame, scale, part, out);
            EXPECT_EQ(out, whole.copy(part))
                << part.x() << "," << part.y() << " " << part.width() << "x" << part.height();
        }
    }
}

TEST(FrameStretch, OneToOneIsACopyAndAnInvalidScaleLeavesTheTargetAlone)
{
    const QImage frame = patternFrame(kFrame);
    EXPECT_EQ(wholeStretch(frame, kFrame), frame);

    QImage untouched(10, 10, QImage::Format_RGB32);
    untouched.fill(Qt::red);
    const QImage before = untouched;
    stretchFramePart(frame, frame.rect(), kFrame, ViewScale{}, QRect(0, 0, 10, 10), untouched);
    EXPECT_EQ(untouched, before);
    // Pixels that do not match the rectangle they claim to be are not read.
    stretchFramePart(frame, QRect(0, 0, 10, 10), kFrame, viewScaleFor({160, 120}, kFrame), QRect(0, 0, 10, 10),
                     untouched);
    EXPECT_EQ(untouched, before);
}

} // namespace
