// The frameless base window: the resize direction at every edge and corner,
// edge drags and the minimum size, no resizing while maximised, moving by
// the title bar, restoring a maximised window by a title drag, double-click,
// the maximise button and the close listener.

#include "widgets/support/widget_test_support.h"

#include "widgets/window/BaseWindow.h"
#include "widgets/window/DragMovedWidget.h"
#include "widgets/window/WindowEdges.h"
#include "widgets/window/WindowEvent.h"
#include "widgets/title/WindowResizeBtn.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Screen coordinates of the window in every test.
const QRect kStart(200, 150, 400, 300);

// sendEvent delivers at once and bypasses the platform. The local position comes from
// mapFromGlobal, so the target must already be placed.
void sendMouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, target->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Press at a point, drag to another, release: all in global coordinates.
void drag(QWidget* target, QPoint from, QPoint to)
{
    // One press, one move with the left button held, then release, so each drag makes a single
    // resize or move step.
    sendMouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(target, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    sendMouse(target, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// A new window for each test. SetUp asserts it got kStart, because global() assumes that position.
class BaseWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window->setGeometry(kStart);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_EQ(window->geometry(), kStart);
    }

    void maximise()
    {
        // Waits until the width exceeds kStart's, so the maximised geometry has arrived before the
        // test reads it.
        window->showMaximized();
        ASSERT_TRUE(waitUntil([&] { return window->isMaximized() && window->width() > kStart.width(); }));
    }

    // Turns a point inside the window into a screen point; valid only while the window sits at
    // kStart.
    QPoint global(int x, int y) const { return kStart.topLeft() + QPoint(x, y); }

    std::unique_ptr<BaseWindow> window = std::make_unique<BaseWindow>();
};

struct DirectionCase {
    int x;
    int y;
    // nullopt means the point lies outside the window, and then the cursor is not checked.
    std::optional<int> direction;
    Qt::CursorShape cursor;
};

} // namespace

// Codes run 0 left, 1 top-left, 2 top, 3 top-right, 4 right, 5 bottom-right, 6 bottom, 7
// bottom-left, and -1 inside. The table puts x 0 to 5 and y 0 to 5 on the left and top, but only x
// 295 to 299 and y 195 to 199 on the right and bottom. So (294,5) is top and (295,5) is top-right,
// while x -1 or 300 is outside.
TEST(WindowEdges, DirectionAndCursorAtEveryEdgeAndCorner)
{
    // A 300 x 200 window with the 6-px band.
    const DirectionCase cases[] = {
        {0, 0, 1, Qt::SizeFDiagCursor},     {5, 5, 1, Qt::SizeFDiagCursor},   {3, 100, 0, Qt::SizeHorCursor},
        {5, 194, 0, Qt::SizeHorCursor},     {3, 195, 7, Qt::SizeBDiagCursor}, {0, 199, 7, Qt::SizeBDiagCursor},
        {6, 0, 2, Qt::SizeVerCursor},       {294, 5, 2, Qt::SizeVerCursor},   {295, 5, 3, Qt::SizeBDiagCursor},
        {299, 0, 3, Qt::SizeBDiagCursor},   {6, 6, -1, Qt::ArrowCursor},      {150, 100, -1, Qt::ArrowCursor},
        {294, 194, -1, Qt::ArrowCursor},    {100, 195, 6, Qt::SizeVerCursor}, {294, 199, 6, Qt::SizeVerCursor},
        {295, 100, 4, Qt::SizeHorCursor},   {299, 194, 4, Qt::SizeHorCursor}, {295, 195, 5, Qt::SizeFDiagCursor},
        {299, 199, 5, Qt::SizeFDiagCursor}, {-1, 50, std::nullopt, {}},       {300, 50, std::nullopt, {}},
        {50, 200, std::nullopt, {}},        {50, -1, std::nullopt, {}},
    };
    for (const DirectionCase& c : cases) {
        const std::optional<int> direction = WindowEdges::directionAt(QSize(300, 200), QPoint(c.x, c.y), 6);
        EXPECT_EQ(direction, c.direction) << c.x << "," << c.y;
        if (direction) {
            EXPECT_EQ(WindowEdges::cursorFor(*direction), c.cursor) << c.x << "," << c.y;
        }
    }
}

TEST_F(BaseWindowTest, TheTitleBarIsFilledWithTheTitleGround)
{
    const QImage image = grabImage(window.get());
    // Half the window's width and y 20 lie in the title bar, and y 100 lies below it.
    EXPECT_EQ(image.pixelColor(kStart.width() / 2, 20), QColor(238, 239, 245));
    // Below the title bar the window paints no ground of its own.
    EXPECT_NE(image.pixelColor(kStart.width() / 2, 100), QColor(238, 239, 245));
}

TEST_F(BaseWindowTest, TheWindowTakesTheDirectionAndCursorAndKeepsThemForPointsOutside)
{
    // Takes window coordinates: 397 lies in the right band of the 400-px window, so the direction
    // is 4.
    window->changeSizeDir(397, 150);
    EXPECT_EQ(window->resizeDirection(), 4);
    EXPECT_EQ(window->cursor().shape(), Qt::SizeHorCursor);
    // 500 is beyond the width, and the direction stays 4 rather than going back to -1.
    window->changeSizeDir(500, 150);
    EXPECT_EQ(window->resizeDirection(), 4);
    // A point inside the window resets the direction to -1 and the cursor to an arrow.
    window->changeSizeDir(200, 150);
    EXPECT_EQ(window->resizeDirection(), -1);
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(BaseWindowTest, DraggingTheLeftEdgeKeepsTheRightEdge)
{
    // The left edge jumps to the pointer, not by the drag distance. The press is at x0 + 3 and the
    // release at x0 - 47, so the left edge moves 47 px and the width grows by 47.
    drag(window.get(), global(3, 150), global(3 - 50, 150));
    EXPECT_EQ(window->geometry(), QRect(kStart.x() - 47, kStart.y(), kStart.width() + 47, kStart.height()));
    EXPECT_EQ(window->geometry().right(), kStart.right());
    EXPECT_FALSE(window->isResizing());
}

TEST_F(BaseWindowTest, EveryEdgeAndCornerDragGivesItsGeometry)
{
    struct Case {
        QPoint press;
        QPoint by;
        QRect expected;
    };
    const int x0 = kStart.x();
    const int y0 = kStart.y();
    // Traces: a top-left press dragged by (-20,-10) puts the top-left at the pointer (x0 - 18, y0
    // - 8), giving 418 x 308. Right and bottom edges end one pixel before the pointer: (398,150)
    // plus 30 puts the pointer at x0 + 428, and the width is 428.
    const Case cases[] = {
        // Each edge jumps to the pointer, the opposite edges stay.
        {{2, 2}, {-20, -10}, QRect(x0 - 18, y0 - 8, 418, 308)}, {{200, 2}, {0, -30}, QRect(x0, y0 - 28, 400, 328)},
        {{398, 2}, {25, -10}, QRect(x0, y0 - 8, 423, 308)},     {{398, 150}, {30, 0}, QRect(x0, y0, 428, 300)},
        {{398, 298}, {30, 20}, QRect(x0, y0, 428, 318)},        {{200, 298}, {0, -40}, QRect(x0, y0, 400, 258)},
        {{2, 298}, {15, 20}, QRect(x0 + 17, y0, 383, 318)},
    };
    for (const Case& c : cases) {
        // The reset is awaited, so each case starts from kStart.
        window->setGeometry(kStart);
        ASSERT_TRUE(waitUntil([&] { return window->geometry() == kStart; }));
        drag(window.get(), global(c.press.x(), c.press.y()), global(c.press.x(), c.press.y()) + c.by);
        EXPECT_EQ(window->geometry(), c.expected) << c.press.x() << "," << c.press.y();
    }
}

TEST_F(BaseWindowTest, ADragPastTheOppositeEdgeStopsAtTheMinimumSize)
{
    window->setMinimumSize(220, 140);
    drag(window.get(), global(3, 150), global(3 + 1000, 150));
    // The left edge stops 220 px short of the right edge's end, and the right edge stays.
    EXPECT_EQ(window->geometry(), QRect(kStart.right() + 1 - 220, kStart.y(), 220, kStart.height()));

    window->setGeometry(kStart);
    ASSERT_TRUE(waitUntil([&] { return window->geometry() == kStart; }));
    // A bottom-right press pulled far up and left keeps the top-left and stops at 220 x 140.
    drag(window.get(), global(397, 297), global(-500, -500));
    EXPECT_EQ(window->geometry(), QRect(kStart.topLeft(), QSize(220, 140)));

    // Without a minimum of its own the window keeps room for its title bar.
    window->setMinimumSize(0, 0);
    window->setGeometry(kStart);
    ASSERT_TRUE(waitUntil([&] { return window->geometry() == kStart; }));
    drag(window.get(), global(200, 2), global(200, 2000));
    EXPECT_GE(window->height(), BaseWindow::titleHeight());
    EXPECT_GE(window->width(), 3 * BaseWindow::buttonSize());
    EXPECT_EQ(window->geometry().bottom(), kStart.bottom());
}

// While maximised, an edge press starts no resize and sets no direction, so the drag changes
// nothing.
TEST_F(BaseWindowTest, NoResizingWhileMaximised)
{
    maximise();
    const QRect maximised = window->geometry();
    const QPoint edge = window->mapToGlobal(QPoint(3, maximised.height() / 2));
    sendMouse(window.get(), QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(window->isResizing());
    EXPECT_EQ(window->resizeDirection(), -1);
    sendMouse(window.get(), QEvent::MouseMove, edge - QPoint(50, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(window.get(), QEvent::MouseButtonRelease, edge - QPoint(50, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(window->geometry(), maximised);
    EXPECT_TRUE(window->isMaximized());
}

TEST_F(BaseWindowTest, TheTitleBarMovesTheWindowByItsGrabPoint)
{
    DragMovedWidget* title = window->titleBar();
    drag(title, global(100, 20), global(160, 90));
    // The window moves by exactly the pointer's (60,70).
    EXPECT_EQ(window->pos(), kStart.topLeft() + QPoint(60, 70));
    EXPECT_FALSE(title->isDragging());
}

TEST_F(BaseWindowTest, ATitleDragOfAMaximisedWindowRestoresItAndKeepsTheRelativeGrabPoint)
{
    maximise();
    DragMovedWidget* title = window->titleBar();
    const int maxWidth = window->width();
    // Three quarters across the maximised title bar, using integer division.
    const QPoint press = window->mapToGlobal(QPoint(maxWidth * 3 / 4, 20));
    sendMouse(title, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    // Less than 40 px: still maximised and not moved.
    sendMouse(title, QEvent::MouseMove, press + QPoint(30, 30), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(window->isMaximized());
    sendMouse(title, QEvent::MouseMove, press + QPoint(0, 60), Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window->isMaximized() && window->width() == kStart.width(); }));

    const QPoint pointer = press + QPoint(10, 80);
    sendMouse(title, QEvent::MouseMove, pointer, Qt::NoButton, Qt::LeftButton);
    const QPoint grab = pointer - window->pos();
    // The grab point keeps its share of the width. For a maximised width of 1920, the press at
    // 1440 is 0.75 across, so the restored 400-px window puts the pointer 300 px from its left. y
    // stays 20.
    EXPECT_EQ(grab, QPoint(static_cast<int>(kStart.width() * (static_cast<float>(maxWidth * 3 / 4) / maxWidth)), 20));
    sendMouse(title, QEvent::MouseButtonRelease, pointer, Qt::LeftButton, Qt::NoButton);
}

TEST_F(BaseWindowTest, ARightButtonDragOnTheTitleLeavesAMaximisedWindowMaximised)
{
    maximise();
    DragMovedWidget* title = window->titleBar();
    const QPoint press = window->mapToGlobal(QPoint(window->width() / 2, 20));
    sendMouse(title, QEvent::MouseButtonPress, press, Qt::RightButton, Qt::RightButton);
    sendMouse(title, QEvent::MouseMove, press + QPoint(0, 80), Qt::NoButton, Qt::RightButton);
    sendMouse(title, QEvent::MouseButtonRelease, press + QPoint(0, 80), Qt::RightButton, Qt::NoButton);
    // Gives any queued restore time to happen before the check.
    spinFor(50);
    EXPECT_TRUE(window->isMaximized());
}

TEST_F(BaseWindowTest, DoubleClickOnTheTitleMaximisesAndRestores)
{
    DragMovedWidget* title = window->titleBar();
    const QPoint at = global(100, 20);
    sendMouse(title, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->isMaximized(); }));
    sendMouse(title, QEvent::MouseButtonDblClick, window->mapToGlobal(QPoint(100, 20)), Qt::LeftButton, Qt::LeftButton);
    // Restoring gives back exactly kStart.
    ASSERT_TRUE(waitUntil([&] { return !window->isMaximized() && window->geometry() == kStart; }));
}

TEST_F(BaseWindowTest, TheResizeButtonTogglesOnlyOnAReleaseOverIt)
{
    auto* button = window->findChild<WindowResizeBtn*>(QStringLiteral("baseWindowResize"));
    ASSERT_NE(button, nullptr);
    // The button is looked up by object name and is 21 x 21.
    EXPECT_EQ(button->size(), QSize(21, 21));
    const QImage normal = grabImage(button);

    QEvent enter(QEvent::Enter);
    // Enter is sent by hand, as a pointer arriving would send it, before each click.
    QCoreApplication::sendEvent(button, &enter);
    // Pressed, dragged off and released there: nothing.
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // The release at (60,10) is off the 21-px button, so it must not toggle.
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));
    spinFor(50);
    EXPECT_FALSE(window->isMaximized());

    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return window->isMaximized(); }));
    QEvent leave(QEvent::Leave);
    // Leave clears the hover look, so the comparison with normal shows only the maximised icon.
    QCoreApplication::sendEvent(button, &leave);
    // Two squares for a maximised host instead of one.
    EXPECT_NE(grabImage(button), normal);
    QCoreApplication::sendEvent(button, &enter);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return !window->isMaximized(); }));
}

TEST_F(BaseWindowTest, ClosingTellsTheWindowEventListener)
{
    struct Listener : WindowEvent {
        void closeEvent() override { ++closes; }
        int closes = 0;
    } listener;
    // The window keeps a pointer to the listener, which lives on this test's stack.
    window->setWindowEvent(&listener);
    window->close();
    EXPECT_EQ(listener.closes, 1);
    // The title bar is 35 px as reported by the class, by the window and by the bar itself.
    EXPECT_EQ(BaseWindow::titleHeight(), 35);
    EXPECT_EQ(window->getTitleBarHeight(), 35);
    EXPECT_EQ(window->titleBar()->height(), 35);
}
