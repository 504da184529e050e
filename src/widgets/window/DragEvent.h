// What a title bar (DragMovedWidget) tells the window it moves: every mouse
// event it receives, before it acts on it; and what it asks: whether the
// window may follow the pointer now, and at which grab point. GUI thread
// only. The moved point stays owned by the implementer.
#pragma once

class QEvent;
class QMouseEvent;
class QPoint;

class DragEvent {
public:
    virtual ~DragEvent() = default;
    virtual void mouseMoveEvent(QMouseEvent* event) = 0;
    virtual void mousePressEvent(QMouseEvent* event) = 0;
    virtual void mouseReleaseEvent(QMouseEvent* event) = 0;
    virtual void leaveEvent(QEvent* event) = 0;
    virtual void mouseDoubleClickEvent(QMouseEvent* event) = 0;
    virtual bool canMove() = 0;
    // The grab point in the host's coordinates; null for the title bar's own.
    virtual QPoint* getMovedPoint() = 0;
};
