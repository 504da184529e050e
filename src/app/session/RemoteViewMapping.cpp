/*
 * Maps between window and frame coordinates with a separate stretch factor on each axis. It
 * derives the factors from the two sizes, turns window positions into frame pixels clamped to the
 * frame, turns changed frame rectangles into window rectangles to repaint, and cuts wheel deltas
 * to the host's field.
 */
#include "app/session/RemoteViewMapping.h"

#include <algorithm>
#include <cmath>

ViewScale viewScaleFor(const QSize& window, const QSize& frame)
{
    if (window.isEmpty() || frame.isEmpty()) {
        return {};
    }
    return {static_cast<double>(window.width()) / frame.width(), static_cast<double>(window.height()) / frame.height()};
}

std::optional<QPoint> framePointOf(const QPointF& windowPos, const ViewScale& scale, const QSize& frame)
{
    if (!scale.isValid() || frame.isEmpty()) {
        return std::nullopt;
    }
    const auto toFrame = [](double position, double factor, int size) {
        // Example: at scale 1.5, window x 10 gives trunc(6.67) = 6. A small negative position
        // truncates toward zero and is then clamped to 0.
        const double pixel = std::trunc(position / factor);
        return static_cast<int>(std::clamp(pixel, 0.0, static_cast<double>(size - 1)));
    };
    return QPoint(toFrame(windowPos.x(), scale.x, frame.width()), toFrame(windowPos.y(), scale.y, frame.height()));
}

namespace {

QRect outwards(double left, double top, double right, double bottom)
{
    const int x = static_cast<int>(std::floor(left));
    const int y = static_cast<int>(std::floor(top));
    // QRect's bottom-right corner is inclusive, hence ceil minus one: a right edge of 7.5 ends at
    // column 7.
    return QRect(QPoint(x, y), QPoint(static_cast<int>(std::ceil(right)) - 1, static_cast<int>(std::ceil(bottom)) - 1));
}

bool stretched(const ViewScale& scale)
{
    return scale.x != 1.0 || scale.y != 1.0;
}

} // namespace

QRect windowRectOfChange(const QRect& frameRect, const ViewScale& scale, const QSize& window)
{
    const QRect whole(QPoint(0, 0), window);
    if (!scale.isValid()) {
        return whole;
    }
    const QRect shown =
        outwards(frameRect.x() * scale.x, frameRect.y() * scale.y, (frameRect.x() + frameRect.width()) * scale.x,
                 (frameRect.y() + frameRect.height()) * scale.y);
    // At scale 1.5 the reach is ceil(2 * 1.5) = 3 window pixels on every side. An unstretched view
    // reads no neighbours, so it needs no margin.
    const int reach = stretched(scale) ? static_cast<int>(std::ceil(kStretchReach * std::max(scale.x, scale.y))) : 0;
    return shown.adjusted(-reach, -reach, reach, reach) & whole;
}

int wheelRotationOf(int angleDelta)
{
    return std::clamp(angleDelta, -kMaxWheelRotation, kMaxWheelRotation);
}
