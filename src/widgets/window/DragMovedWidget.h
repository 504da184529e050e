// A title bar that moves its host window with the pointer, keeping the grab
// point, and reports every mouse event to its drag event first. GUI thread
// only; neither the host nor the drag event is owned.
#pragma once

#include <QPoint>
#include <QWidget>

class DragEvent;

class DragMovedWidget : public QWidget {
    Q_OBJECT
public:
    explicit DragMovedWidget(QWidget* parent = nullptr);

    // The widget to move; without one the title bar moves itself.
    void setHost(QWidget* host);
    void setDragEvent(DragEvent* dragEvent);
    bool isDragging() const { return dragging; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* target();

    QWidget* host = nullptr;
    bool dragging = false;
    QPoint pressOffset;
    QPoint pressPosition;
    DragEvent* dragEvent = nullptr;
};
