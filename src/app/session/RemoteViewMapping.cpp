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
        const double pixel = std::trunc(position / factor);
        return static_cast<int>(std::clamp(pixel, 0.0, static_cast<double>(size - 1)));
    };
    return QPoint(toFrame(windowPos.x(), scale.x, frame.width()), toFrame(windowPos.y(), scale.y, frame.height()));
}

QRectF frameRectOf(const QRect& windowRect, const ViewScale& scale)
{
    if (!scale.isValid()) {
        return {};
    }
    return {windowRect.x() / scale.x, windowRect.y() / scale.y, windowRect.width() / scale.x,
            windowRect.height() / scale.y};
}

int wheelRotationOf(int angleDelta)
{
    return std::clamp(angleDelta, -kMaxWheelRotation, kMaxWheelRotation);
}
