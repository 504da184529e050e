// The geometry between the session window and the host's frame: the stretch
// factors, window positions to frame pixels and the wheel rotation that fits
// the input event's field. Pure functions; any thread.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

#include <optional>

struct ViewScale {
    double x = 0.0;
    double y = 0.0;
    // False until a frame has been painted: no position can be mapped then.
    bool isValid() const { return x > 0.0 && y > 0.0; }
};

// Window size over frame size on each axis (the picture is stretched, its
// aspect ratio not kept); invalid for an empty window or frame.
ViewScale viewScaleFor(const QSize& window, const QSize& frame);

// The frame pixel under a window position: each quotient truncated and kept
// inside the frame, because positions outside the window (a drag that left
// it) would wrap when cut to the 16 bits of the host's pointer event. None
// while the scale is invalid.
std::optional<QPoint> framePointOf(const QPointF& windowPos, const ViewScale& scale, const QSize& frame);

// The window rectangle in which a change of these frame pixels shows: rounded
// outwards, grown by the filter's reach when the frame is stretched, and kept
// in the window. The whole window while the scale is invalid.
QRect windowRectOfChange(const QRect& frameRect, const ViewScale& scale, const QSize& window);

// How far a smooth stretch reads beyond a pixel, in pixels.
constexpr int kStretchReach = 2;

// The host's wheel field is nine bits of two's complement: rotations beyond
// +-255 would flip direction, so they are cut to that range.
int wheelRotationOf(int angleDelta);
constexpr int kMaxWheelRotation = 255;
