/*
 * Maps a point to one of eight edge directions by testing it against a band m wide along each
 * side, gives the resize cursor for a direction, and computes the rectangle an edge drag produces,
 * holding the minimum size on the dragged side. The three work as a chain: directionAt on hover
 * and press, cursorFor for the shape, and resizedGeometry on each move with the geometry at the
 * press and the pointer's offset from it.
 */
#include "widgets/window/WindowEdges.h"

namespace WindowEdges {

std::optional<int> directionAt(const QSize& window, const QPoint& pos, int m)
{
    const int x = pos.x();
    const int y = pos.y();
    const int w = window.width();
    const int h = window.height();
    if (x < 0 || y < 0 || x >= w || y >= h) {
        return std::nullopt;
    }
    // Corner bands win over side bands: with w = h = 100 and m = 5, point (2, 98) has x < 5 and y
    // > 95, so it is 7, bottom left.
    if (x < m) {
        if (y < m) {
            return 1;
        }
        return y <= h - m ? 0 : 7;
    }
    if (y < m) {
        return x <= w - m ? 2 : 3;
    }
    // A point at x = w - m still counts as inside; the right band starts one pixel further, while
    // the left band is x < m.
    if (x <= w - m && y <= h - m) {
        return kNone;
    }
    if (x <= w - m) {
        return 6;
    }
    return y <= h - m ? 4 : 5;
}

Qt::CursorShape cursorFor(int direction)
{
    switch (direction) {
    case 0:
    case 4:
        return Qt::SizeHorCursor;
    case 2:
    case 6:
        return Qt::SizeVerCursor;
    case 1:
    case 5:
        return Qt::SizeFDiagCursor;
    case 3:
    case 7:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

QRect resizedGeometry(int direction, const QRect& atPress, const QRect& current, const QPoint& p, const QSize& minimum)
{
    const int x0 = atPress.x();
    const int y0 = atPress.y();
    const int w0 = atPress.width();
    const int h0 = atPress.height();
    QRect next;
    switch (direction) {
    case 0:
        // The pointer's x offset moves the left side and takes as much off the width: x0 = 100, w0
        // = 400, p.x = 30 gives x 130, width 370.
        next = QRect(x0 + p.x(), current.y(), w0 - p.x(), current.height());
        break;
    case 1:
        next = QRect(x0 + p.x(), y0 + p.y(), w0 - p.x(), h0 - p.y());
        break;
    case 2:
        next = QRect(x0, y0 + p.y(), w0, h0 - p.y());
        break;
    case 3:
        // Right-side widths come straight from p.x, because p is measured from the press's left
        // edge.
        next = QRect(x0, y0 + p.y(), p.x(), h0 - p.y());
        break;
    case 4:
        next = QRect(x0, y0, p.x(), current.height());
        break;
    case 5:
        next = QRect(x0, y0, p.x(), p.y());
        break;
    case 6:
        next = QRect(x0, y0, current.width(), p.y());
        break;
    case 7:
        next = QRect(x0 + p.x(), y0, w0 - p.x(), p.y());
        break;
    default:
        return current;
    }
    // Past the minimum the dragged edge stops; the opposite edge stays put.
    const bool movesLeftEdge = direction == 0 || direction == 1 || direction == 7;
    const bool movesTopEdge = direction == 1 || direction == 2 || direction == 3;
    if (next.width() < minimum.width()) {
        // Example: a left drag to x 250, width 150, with minimum width 200: right is 400, the
        // width becomes 200 and x moves to 200.
        const int right = next.x() + next.width();
        next.setWidth(minimum.width());
        if (movesLeftEdge) {
            next.moveLeft(right - minimum.width());
        }
    }
    if (next.height() < minimum.height()) {
        const int bottom = next.y() + next.height();
        next.setHeight(minimum.height());
        if (movesTopEdge) {
            next.moveTop(bottom - minimum.height());
        }
    }
    return next;
}

} // namespace WindowEdges
