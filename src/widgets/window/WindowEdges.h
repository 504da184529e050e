// The resize rules of a frameless window, as pure functions: which edge or
// corner a point lies on, its cursor, and the geometry an edge drag gives.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace WindowEdges {

// Directions: 0 left, 1 top left, 2 top, 3 top right, 4 right, 5 bottom
// right, 6 bottom, 7 bottom left, -1 none (inside, away from the edges).
constexpr int kNone = -1;

// The direction of a point in window coordinates, within a band `margin`
// wide along the edges; nothing for a point outside the window.
std::optional<int> directionAt(const QSize& window, const QPoint& pos, int margin);

Qt::CursorShape cursorFor(int direction);

// The geometry when the pointer, at `delta` from the top left corner the
// window had at the press, drags the edge or corner `direction`. The window
// never gets smaller than `minimum`; the opposite edges stay where they are.
QRect resizedGeometry(int direction, const QRect& atPress, const QRect& current, const QPoint& delta,
                      const QSize& minimum);

} // namespace WindowEdges
