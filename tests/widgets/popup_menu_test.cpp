// The pop-up menu: geometry for the rounded, square and parented looks,
// index reports and their order, releases over no row and outside, presses
// outside, the single deletion, and widening to the true width.

#include "widgets/support/widget_test_support.h"
#include "widgets/support/platform_frame.h"
#include "widgets/support/window_radius_setting.h"
#include "widgets/support/without_compositor.h"
#include "widgets/popup/PopupMenuWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>


namespace {

constexpr int kRequestX = 300;
constexpr int kRequestY = 200;

// Rows item, separator, item, separator, item, separator, item: the main
// window's menu. Text rows get the indices 0, 2, 4, 6.
PopupMenuWindow* makeMenu(QWidget* parent = nullptr)
{
    auto* menu = new PopupMenuWindow(parent, Qt::Popup);
    menu->addItem(QStringLiteral("帮助手册"));
    menu->addLine();
    menu->addItem(QStringLiteral("问题反馈"));
    menu->addLine();
    menu->addItem(QStringLiteral("检查更新"));
    menu->addLine();
    menu->addItem(QStringLiteral("关于"));
    menu->setFixedWidth(175);
    // Rows and separators are indexed together in the order added, so the separators take 1, 3 and
    // 5. The fixed width of 175 includes the shadow margin: without a compositor the rounded
    // menu's window shrinks to 161.
    return menu;
}

void sendEnter(QWidget* widget)
{
    QEvent enter(QEvent::Enter);
    // Sent directly and synchronously, so the menu's hover state changes at once without a real
    // cursor or window system.
    QCoreApplication::sendEvent(widget, &enter);
}

void sendMove(QWidget* widget, QPoint pos)
{
    // The global position comes from mapToGlobal so the two coordinates agree. With no button
    // held, the event is a hover move, not a drag.
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

void flushDeletes()
{
    // Runs pending deleteLater requests for every receiver now, so a QPointer held by the test is
    // null before the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Records the three selection reports in the order they arrive.
class Recorder : public PopupMenuWindow::SelectPopItemListener {
public:
    void attach(PopupMenuWindow* menu)
    {
        // Three routes report the same index, and the tests expect them in this order: listener,
        // then signal, then function.
        menu->setSelectItemLisenter(this);
        QObject::connect(menu, &PopupMenuWindow::itemClick,
                         [this](int index) { reports.push_back("signal " + std::to_string(index)); });
        menu->setItemClickListener([this](int index) { reports.push_back("function " + std::to_string(index)); });
    }
    void popSelected(PopupMenuWindow* /*menu*/, int index) override
    {
        // Receives -1 when the release lands inside the menu but over no row.
        reports.push_back("listener " + std::to_string(index));
    }
    std::vector<std::string> reports;
};

struct GeometryCase {
    const char* name;
    int radius;
    bool parented;
    // height is the window height expected; margin is what getOutPadding returns; framed tells
    // whether the gray frame lies on the window's outermost pixels.
    int height;
    int margin;
    bool framed;
};

class PopupMenuGeometry : public ::testing::TestWithParam<GeometryCase> {};

} // namespace

TEST_P(PopupMenuGeometry, HeightPlacementAndFrame)
{
    const GeometryCase& c = GetParam();
    useWindowRadius(c.radius);
    QWidget parent;
    parent.resize(400, 300);
    // The parent only decides the parented look. It is never shown, and the menu still opens at
    // the requested screen point.
    QPointer<PopupMenuWindow> menu = makeMenu(c.parented ? &parent : nullptr);
    menu->showPopup(kRequestX, kRequestY);

    EXPECT_EQ(menu->getOutPadding(), c.margin);
    // Four text rows of 36 px and three separators of 1 px give 147, whatever the look.
    EXPECT_EQ(menu->measureHeight(), 4 * 36 + 3);
    EXPECT_EQ(menu->height(), c.height);
    // The window is moved up and left by its margin so the card lands on the request point. For
    // the rounded look that is (293, 193) plus the platform's shift.
    EXPECT_EQ(menu->pos(), QPoint(kRequestX - c.margin, kRequestY - c.margin) + platformPopupShift());

    const QImage image = menu->grab().toImage();
    const QColor frame(170, 170, 170);
    // With a shadow margin, column 0 is shadow, not frame. The parented look has no margin yet is
    // still not framed, so only the square case expects gray here.
    EXPECT_EQ(image.pixelColor(0, 60) == frame, c.framed) << image.pixelColor(0, 60).name().toStdString();
    EXPECT_EQ(image.pixelColor(100, 0) == frame, c.framed);
    if (c.margin > 0) {
        // The margin holds only the shadow: translucent, never the panel.
        EXPECT_LT(image.pixelColor(1, 60).alpha(), 200);
        EXPECT_GT(image.pixelColor(c.margin + 2, 60).alpha(), 200);
    }
    menu->dismiss();
    // dismiss only schedules the deletion; the flush makes it happen before the null check.
    flushDeletes();
    EXPECT_TRUE(menu.isNull());
}

// An opaque shadow margin would cover what lies beside the menu: the window
// is the menu's card alone, where the card is with a compositor (moved in by
// the 7-px margin, smaller by it on every side).
TEST(PopupMenu, WithoutACompositorTheWindowIsTheCardAloneAtTheCardsPlace)
{
    // Qt's offscreen platform shows see-through parts, as a compositor does.
    EXPECT_TRUE(WindowTranslucency::available());
    // The guard object lives to the end of the test body, so both menus below are shown under it.
    useWindowRadius(11);
    const WithoutCompositor noCompositor;
    QWidget parent;
    QPointer<PopupMenuWindow> menu = makeMenu(nullptr);
    QPointer<PopupMenuWindow> parented = makeMenu(&parent);
    menu->showPopup(kRequestX, kRequestY);
    EXPECT_EQ(menu->getOutPadding(), 0);
    // The card alone: 175 - 14 = 161 wide and 161 - 14 = 147 high, matching measureHeight.
    EXPECT_EQ(menu->size(), QSize(175 - 2 * 7, 161 - 2 * 7));
    EXPECT_EQ(menu->pos(), QPoint(kRequestX, kRequestY) + platformPopupShift());
    EXPECT_FALSE(menu->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(menu->graphicsEffect(), nullptr);

    const QImage image = menu->grab().toImage();
    const QColor frame(170, 170, 170);
    const QColor ground(250, 250, 250);
    EXPECT_EQ(image.pixelColor(0, 60), frame);
    EXPECT_EQ(image.pixelColor(100, 0), frame);
    EXPECT_EQ(image.pixelColor(160, 60), frame);
    // The corner takes the menu's own ground, opaque.
    EXPECT_EQ(image.pixelColor(1, 60), ground);
    EXPECT_EQ(image.pixelColor(1, 1), ground);
    EXPECT_EQ(image.pixelColor(2, 2), ground);
    // A release selects the row under it, counted from the card's top.
    Recorder recorder;
    recorder.attach(menu);
    sendEnter(menu);
    // With no margin, row 0 covers y 0–35 and the separator y 36. The point 36 + 1 + 18 = 55 is
    // the middle of row 2, hence index 2.
    QTest::mouseRelease(menu.data(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 36 + 1 + 18));
    EXPECT_EQ(recorder.reports, (std::vector<std::string>{"listener 2", "signal 2", "function 2"}));

    // The session window's menu, a pop-up on its window, likewise: without
    // the shadow its corners would show black.
    parented->showPopup(kRequestX, kRequestY);
    EXPECT_EQ(parented->graphicsEffect(), nullptr);
    // The parented menu had no margin even with a compositor, so it keeps the full 175 × 147.
    EXPECT_EQ(parented->size(), QSize(175, 147));
    EXPECT_EQ(parented->pos(), QPoint(kRequestX, kRequestY) + platformPopupShift());
    const QImage session = parented->grab().toImage();
    EXPECT_EQ(session.pixelColor(0, 60), frame);
    EXPECT_EQ(session.pixelColor(2, 2), ground);
    menu->dismiss();
    parented->dismiss();
    flushDeletes();
    EXPECT_TRUE(menu.isNull());
}

// Rounded: 147 + 2 × 7 = 161, with a 7-px margin and no frame. Square and parented: 147 and no
// margin, but only square draws its frame at the window edge.
INSTANTIATE_TEST_SUITE_P(Looks, PopupMenuGeometry,
                         ::testing::Values(GeometryCase{"rounded", 11, false, 161, 7, false},
                                           GeometryCase{"square", 0, false, 147, 0, true},
                                           GeometryCase{"parented", 11, true, 147, 0, false}),
                         [](const ::testing::TestParamInfo<GeometryCase>& info) { return info.param.name; });

TEST(PopupMenu, ReleaseOverARowReportsItsIndexToListenerSignalAndFunctionInOrder)
{
    useWindowRadius(11);
    QPointer<PopupMenuWindow> menu = makeMenu();
    Recorder recorder;
    recorder.attach(menu);
    QSignalSpy focused(menu.data(), &PopupMenuWindow::itemFocused);
    menu->showPopup(kRequestX, kRequestY);

    // Every y below is offset by p because the rows start under the shadow margin.
    const int p = menu->getOutPadding();
    // Third text row: rows 0 (36), separator (1), row 2 (36), separator (1).
    const QPoint third(60, p + 36 + 1 + 36 + 1 + 18);
    sendEnter(menu);
    sendMove(menu, third);
    // The single move fires itemFocused once, carrying the same index the release will report.
    ASSERT_EQ(focused.count(), 1);
    EXPECT_EQ(focused.at(0).at(0).toInt(), 4);
    QTest::mouseRelease(menu.data(), Qt::LeftButton, Qt::NoModifier, third);

    EXPECT_EQ(recorder.reports, (std::vector<std::string>{"listener 4", "signal 4", "function 4"}));
    // The menu leaves closing to its receiver.
    EXPECT_TRUE(menu->isVisible());
    menu->dismiss();
    flushDeletes();
}

TEST(PopupMenu, HoverHighlightsTextRowsButNotTheSeparatorPixel)
{
    useWindowRadius(11);
    QPointer<PopupMenuWindow> menu = makeMenu();
    Recorder recorder;
    recorder.attach(menu);
    menu->showPopup(kRequestX, kRequestY);
    const int p = menu->getOutPadding();
    const QColor hover(126, 200, 246);
    sendEnter(menu);

    // Left of the text, inside the highlight's inset.
    sendMove(menu, QPoint(60, p + 18));
    EXPECT_EQ(menu->hoverIndex(), 0);
    EXPECT_EQ(menu->grab().toImage().pixelColor(p + 8, p + 18), hover);

    // p + 36 is the separator's single pixel row. It becomes the hover index, but no pixel in
    // column p + 8 may carry the hover colour.
    const QPoint separator(60, p + 36);
    sendMove(menu, separator);
    EXPECT_EQ(menu->hoverIndex(), 1);
    const QImage image = menu->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        ASSERT_NE(image.pixelColor(p + 8, y), hover) << "highlight at y " << y;
    }
    // A release on the separator is still reported with its own index, 1.
    QTest::mouseRelease(menu.data(), Qt::LeftButton, Qt::NoModifier, separator);
    EXPECT_EQ(recorder.reports, (std::vector<std::string>{"listener 1", "signal 1", "function 1"}));
    menu->dismiss();
    flushDeletes();
}

TEST(PopupMenu, ReleaseInsideOverNoRowReportsMinusOneNotTheRowHoveredLast)
{
    useWindowRadius(11);
    QPointer<PopupMenuWindow> menu = makeMenu();
    Recorder recorder;
    recorder.attach(menu);
    menu->showPopup(kRequestX, kRequestY);
    sendEnter(menu);
    sendMove(menu, QPoint(60, menu->getOutPadding() + 18));
    ASSERT_EQ(menu->hoverIndex(), 0);

    // The shadow margin below the last row.
    QTest::mouseRelease(menu.data(), Qt::LeftButton, Qt::NoModifier, QPoint(60, menu->height() - 2));
    EXPECT_EQ(recorder.reports, (std::vector<std::string>{"listener -1", "signal -1", "function -1"}));
    EXPECT_TRUE(menu->isVisible());
    menu->dismiss();
    flushDeletes();
}

TEST(PopupMenu, ReleaseOutsideDismissesWithoutAReport)
{
    useWindowRadius(11);
    QPointer<PopupMenuWindow> menu = makeMenu();
    Recorder recorder;
    recorder.attach(menu);
    QSignalSpy closed(menu.data(), &PopupMenuWindow::closed);
    menu->showPopup(kRequestX, kRequestY);
    sendEnter(menu);
    sendMove(menu, QPoint(60, menu->getOutPadding() + 18));
    QEvent leave(QEvent::Leave);
    // The Leave comes before the release, so the release at (-40, 300) falls outside the menu.
    // That dismisses without any report and emits closed once.
    QCoreApplication::sendEvent(menu, &leave);

    QTest::mouseRelease(menu.data(), Qt::LeftButton, Qt::NoModifier, QPoint(-40, 300));
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_EQ(closed.count(), 1);
    flushDeletes();
    EXPECT_TRUE(menu.isNull());
}

TEST(PopupMenu, PressOutsideClosesThroughThePopupHandling)
{
    useWindowRadius(11);
    QWidget window;
    window.setGeometry(100, 100, 600, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QPointer<PopupMenuWindow> menu = makeMenu();
    Recorder recorder;
    recorder.attach(menu);
    menu->showPopup(kRequestX, kRequestY);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == menu.data(); }));

    // Routed as the platform delivers it: to the pop-up, at a point outside it.
    QTest::mousePress(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(-60, -60));
    ASSERT_TRUE(waitUntil([&] { return menu.isNull(); }));
    EXPECT_TRUE(recorder.reports.empty());
}

TEST(PopupMenu, EveryWayOfClosingTwiceDeletesOnce)
{
    useWindowRadius(11);
    // Each of the three orders of dismiss and close must emit closed once, call the close listener
    // once, and destroy the menu once.
    for (int way = 0; way < 3; ++way) {
        QPointer<PopupMenuWindow> menu = makeMenu();
        int deletions = 0;
        int closeCalls = 0;
        QObject::connect(menu.data(), &QObject::destroyed, [&] { ++deletions; });
        QSignalSpy closed(menu.data(), &PopupMenuWindow::closed);
        menu->setCloseListener([&] { ++closeCalls; });
        menu->showPopup(kRequestX, kRequestY);
        if (way == 0) {
            menu->dismiss();
            menu->dismiss();
        } else if (way == 1) {
            menu->close();
            menu->dismiss();
        } else {
            menu->dismiss();
            menu->close();
        }
        EXPECT_EQ(closed.count(), 1) << "way " << way;
        EXPECT_EQ(closeCalls, 1) << "way " << way;
        ASSERT_TRUE(waitUntil([&] { return menu.isNull(); })) << "way " << way;
        // Lets any second scheduled deletion arrive, so a double delete would show in the count.
        spinFor(50);
        EXPECT_EQ(deletions, 1) << "way " << way;
    }
}

TEST(PopupMenu, ANarrowMenuWidensToItsTrueWidthOnItsFirstPaint)
{
    useWindowRadius(11);
    QPointer<PopupMenuWindow> menu = new PopupMenuWindow(nullptr, Qt::Popup);
    menu->addItem(QStringLiteral("一个相当长的菜单项文字"), true, true);
    menu->addItem(QStringLiteral("短"));
    const int trueWidth = menu->getTrueWidth();
    // The long text's true width exceeds 74 = 2 × (7 + 30), so a fixed width of 60 is narrower
    // than needed.
    EXPECT_GT(trueWidth, 2 * (7 + 30));
    menu->setFixedWidth(60);
    menu->showPopup(kRequestX, kRequestY);
    // The menu widens itself to its true width only after it has painted, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return menu->width() == trueWidth; }));
    // A wider menu keeps its own width, which becomes the true width.
    menu->setFixedWidth(trueWidth + 40);
    // A fixed width above the true width is kept and becomes the new true width.
    ASSERT_TRUE(waitUntil([&] { return menu->getTrueWidth() == trueWidth + 40; }));
    menu->dismiss();
    flushDeletes();
}

TEST(PopupMenu, EmptyTextsAddNoRow)
{
    useWindowRadius(11);
    QPointer<PopupMenuWindow> menu = new PopupMenuWindow(nullptr, Qt::Popup);
    menu->addItem(QString());
    // Neither an empty QString nor an empty std string adds a row, so only the third call counts.
    menu->addItemSTD("");
    menu->addItemSTD("显示主窗口");
    // One text row and no separator: 36 px.
    EXPECT_EQ(menu->measureHeight(), 36);
    menu->dismiss();
    flushDeletes();
    EXPECT_TRUE(menu.isNull());
}
