// A frameless top-level window with a painted 35-px title bar carrying the
// minimise, maximise/restore and close buttons. Dragging the title bar
// moves it; a double-click maximises or restores it; dragging the 6-px band
// along any edge or corner resizes it, never below its minimum size; a title
// drag of more than 40 px restores a maximised window, which then follows
// the pointer at the same relative grab point.
// GUI thread only. The window owns its layouts, title bar, buttons and the
// moved point; the window event listener is not owned.
#pragma once

#include "widgets/look/Look.h"
#include "widgets/window/DragEvent.h"

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QWidget>

#include <memory>

class DragMovedWidget;
class QHBoxLayout;
class QVBoxLayout;
class WindowEvent;
class WindowResizeBtn;

class BaseWindow : public QWidget, public DragEvent {
    Q_OBJECT
public:
    explicit BaseWindow(QWidget* parent = nullptr);
    ~BaseWindow() override;

    void addContent(QWidget* widget);
    QHBoxLayout* getTitleLay() const { return titleLayout; }
    QHBoxLayout* getTitleContentLay() const { return titleContentLayout; }
    static int buttonSize() { return 21; }
    static int titleHeight() { return 35; }
    int getTitleBarHeight() const { return titleHeight(); }
    void setWindowEvent(WindowEvent* listener);
    void showNormal();
    void showMaximized();
    // Updates the resize direction and the cursor for a point in window
    // coordinates; a point outside the window changes nothing.
    void changeSizeDir(int x, int y);
    // Dormant: empty, and nothing calls it (changeSizeDir sets the cursor).
    void changeCursor() {}

    int resizeDirection() const { return resizeDir; }
    bool isResizing() const { return resizing; }
    DragMovedWidget* titleBar() const { return title; }

    // The title bar reports here, as well as the window's own mouse events.
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool canMove() override;
    QPoint* getMovedPoint() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The least size a drag may give: what the title bar and the content
    // need, and at least the title bar with both resize bands.
    QSize smallestSize() const;

    int radius = 12;
    QPoint pressPosition;
    QPoint pressWindowPosition;
    std::unique_ptr<QPoint> movedPoint = std::make_unique<QPoint>(0, 0);
    QVBoxLayout* mainLayout = nullptr;
    QVBoxLayout* contentLayout = nullptr;
    QHBoxLayout* titleLayout = nullptr;
    QHBoxLayout* titleContentLayout = nullptr;
    float pressXRatio = 0;
    bool resizing = false;
    QSize pressSize;
    short resizeDir = -1;
    short resizeMargin = 6;
    WindowEvent* windowEvent = nullptr;
    QColor frameColor = Look::color(Look::kBaseWindowFrame);
    WindowResizeBtn* resizeButton = nullptr;
    DragMovedWidget* title = nullptr;
};
