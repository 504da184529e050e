// The line edit's key reports and placeholder translation, the click labels,
// and the title buttons that act only when released over themselves.

#include "widgets/input/ClickedLabel.h"
#include "widgets/input/MouseInOutEvWidget.h"
#include "widgets/input/QMLineEdit.h"
#include "widgets/support/widget_test_support.h"
#include "widgets/title/WindowCloseButton.h"
#include "widgets/title/WindowMinButton.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The same key sequence goes to this edit and to a plain QLineEdit, so matching texts show that
// reporting keys does not change editing; "ab1" then Backspace leaves "ab".
TEST(QMLineEdit, EveryKeyPressIsReportedAndTheTextChangesAsInAPlainEdit)
{
    QMLineEdit edit;
    QLineEdit plain;
    edit.show();
    QSignalSpy keys(&edit, &QMLineEdit::onKeyDown);
    // Shift and Return change no text in either edit, and Left at position 0 moves nothing, yet
    // each must still be reported.
    const auto type = [](QLineEdit* target) {
        QTest::keyClick(target, Qt::Key_Left); // at position 0: changes nothing
        QTest::keyClicks(target, "ab1");
        QTest::keyClick(target, Qt::Key_Shift);
        QTest::keyClick(target, Qt::Key_Backspace);
        QTest::keyClick(target, Qt::Key_Return);
    };
    type(&edit);
    type(&plain);
    EXPECT_EQ(edit.text(), plain.text());
    EXPECT_EQ(edit.text(), QString("ab"));
    // keyClicks sends one key event per character, so the seven clicks give seven reports in this
    // order.
    const std::vector<int> expected = {Qt::Key_Left,  Qt::Key_A,         Qt::Key_B,     Qt::Key_1,
                                       Qt::Key_Shift, Qt::Key_Backspace, Qt::Key_Return};
    ASSERT_EQ(keys.size(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        // The first argument of each onKeyDown emission is the key code, checked position by
        // position.
        EXPECT_EQ(keys[int(i)][0].toInt(), expected[i]) << i;
    }
}

TEST(QMLineEdit, KeyedPlaceholderFollowsTheTranslatorAndPlainPlaceholderStays)
{
    QMLineEdit keyed;
    QMLineEdit plain;
    // Given a key, the placeholder is translated again whenever a translator is installed or
    // removed.
    keyed.setPlaceholderTextFromTr(QObject::tr("pl_input_pwd"), "pl_input_pwd");
    // With an empty key the given text is kept as it is, whatever translator is installed.
    plain.setPlaceholderTextFromTr("请输入QEV产品服务器地址", "");
    MarkingTranslator translator;
    installTranslatorAndWait(&translator);
    EXPECT_EQ(keyed.placeholderText(), QString("T:pl_input_pwd"));
    EXPECT_EQ(plain.placeholderText(), QString("请输入QEV产品服务器地址"));
    removeTranslatorAndWait(&translator);
    // With no translator, tr returns the key itself, so the key becomes the placeholder again.
    EXPECT_EQ(keyed.placeholderText(), QString("pl_input_pwd"));
}

TEST(QMLineEdit, ChineseTranslationGivesThePasswordPlaceholder)
{
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(":/res/lang/zh_cn.qm"));
    QMLineEdit edit;
    // The placeholder is set before the translator is installed, so the Chinese text can only come
    // from translating it again on installation.
    edit.setPlaceholderTextFromTr(QObject::tr("pl_input_pwd"), "pl_input_pwd");
    installTranslatorAndWait(&chinese);
    EXPECT_EQ(edit.placeholderText(), QString("请输入密码"));
    removeTranslatorAndWait(&chinese);
}

// The release at (150, 40) lies outside the 80x20 label, yet both signals fire, clicked first, and
// both carry the release position.
TEST(ClickedLabel, PressInsideReleaseOutsideStillReportsTheClickWithBothPositions)
{
    ClickedLabel label;
    label.setFixedSize(80, 20);
    label.show();
    std::vector<std::string> order;
    QPoint local;
    QPoint global;
    QObject::connect(&label, &ClickedLabel::clicked, [&] { order.push_back("clicked"); });
    QObject::connect(&label, &ClickedLabel::clickedPos, [&](QPoint pos, QPoint globalPos) {
        order.push_back("clickedPos");
        local = pos;
        global = globalPos;
    });
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(10, 10));
    // A press alone reports nothing: the click is reported on the release.
    EXPECT_TRUE(order.empty());
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(150, 40));
    EXPECT_EQ(order, (std::vector<std::string>{"clicked", "clickedPos"}));
    EXPECT_EQ(local, QPoint(150, 40));
    EXPECT_EQ(global, label.mapToGlobal(QPoint(150, 40)));
}

TEST(MouseInOutEvWidget, ReportsEnterLeaveAndTheReleasePosition)
{
    MouseInOutEvWidget widget;
    widget.setFixedSize(100, 100);
    widget.show();
    EXPECT_TRUE(widget.hasMouseTracking());
    QSignalSpy inOut(&widget, &MouseInOutEvWidget::mouseEvent);
    QPoint released;
    QObject::connect(&widget, &MouseInOutEvWidget::clicked, [&](QPoint& pos) { released = pos; });
    // Enter and Leave are sent directly, so no real pointer movement is needed.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&widget, &enter);
    QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(30, 40));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &leave);
    // Exactly two reports: the click in between adds none to mouseEvent.
    ASSERT_EQ(inOut.size(), 2);
    EXPECT_TRUE(inOut[0][0].toBool());
    EXPECT_FALSE(inOut[1][0].toBool());
    EXPECT_EQ(released, QPoint(30, 40));
}

namespace {

// Counts closeEvent calls so a close can be told from a plain hide, and passes each call on to
// QWidget so the close still goes ahead.
class ClosingWindow : public QWidget {
public:
    int closeEvents = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closeEvents;
        QWidget::closeEvent(event);
    }
};

// A frameless window holding a title button, as the main window does.
struct TitleBar {
    ClosingWindow window;
    WindowTitleButton* button = nullptr;

    // The layout reparents the button into the window, which then owns and deletes it, and setHost
    // names the window the button acts on.
    explicit TitleBar(WindowTitleButton* titleButton) : button(titleButton)
    {
        window.setWindowFlag(Qt::FramelessWindowHint);
        auto* row = new QHBoxLayout(&window);
        button->setFixedSize(21, 21);
        row->addWidget(button);
        button->setHost(&window);
        window.show();
        // Processing events lets the show take effect before the tests click.
        QCoreApplication::processEvents();
    }
    // Synthetic Enter and Leave events set the button's hover state without moving a real pointer.
    void enter()
    {
        QEvent event(QEvent::Enter);
        QCoreApplication::sendEvent(button, &event);
    }
    void leave()
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(button, &event);
    }
};

} // namespace

TEST(WindowTitleButtons, ReleaseOverTheCloseButtonClosesTheHost)
{
    TitleBar bar(new WindowCloseButton());
    // Entering first matters, because a release without hover does nothing.
    bar.enter();
    QTest::mouseClick(bar.button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(bar.window.closeEvents, 1);
    EXPECT_FALSE(bar.window.isVisible());
}

TEST(WindowTitleButtons, ReleaseOverTheMinimiseButtonMinimisesTheHostAndKeepsItFrameless)
{
    TitleBar bar(new WindowMinButton());
    bar.enter();
    QTest::mouseClick(bar.button, Qt::LeftButton, {}, QPoint(10, 10));
    // Minimising goes through the window system and may land later, so the test polls with a
    // timeout scaled for slow builds.
    EXPECT_TRUE(waitUntil([&] { return bar.window.isMinimized(); }, build_slowdown::scaledMs(2000)));
    EXPECT_TRUE(bar.window.windowFlags().testFlag(Qt::FramelessWindowHint));
}

// Qt sends the Leave only after the release when the button holds the
// mouse: the position decides, not the hover flag alone.
TEST(WindowTitleButtons, DraggedOffBeforeTheReleaseDoesNothing)
{
    // Each button belongs to its TitleBar's window and is deleted with it when the iteration ends.
    for (WindowTitleButton* button :
         std::initializer_list<WindowTitleButton*>{new WindowCloseButton(), new WindowMinButton()}) {
        TitleBar bar(button);
        bar.enter();
        QTest::mousePress(bar.button, Qt::LeftButton, {}, QPoint(10, 10));
        // The drag ends at (40, 10), outside the 21x21 button, and the release happens there
        // before any Leave arrives.
        QMouseEvent drag(QEvent::MouseMove, QPointF(40, 10), bar.button->mapToGlobal(QPoint(40, 10)), Qt::NoButton,
                         Qt::LeftButton, {});
        QCoreApplication::sendEvent(bar.button, &drag);
        QTest::mouseRelease(bar.button, Qt::LeftButton, {}, QPoint(40, 10));
        bar.leave();
        // Gives any queued close or minimise time to take effect before checking that none
        // happened.
        spinFor(100);
        EXPECT_EQ(bar.window.closeEvents, 0) << button->objectName().toStdString();
        EXPECT_FALSE(bar.window.isMinimized()) << button->objectName().toStdString();
    }
}

TEST(WindowTitleButtons, WithoutHoverOrHostAReleaseDoesNothing)
{
    // First case: the button was never entered. Second case: it is hovered but has no host.
    TitleBar hoverless(new WindowCloseButton());
    QTest::mouseClick(hoverless.button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(hoverless.window.closeEvents, 0);

    TitleBar hostless(new WindowCloseButton());
    hostless.button->setHost(nullptr);
    hostless.enter();
    QTest::mouseClick(hostless.button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(hostless.window.closeEvents, 0);
}

TEST(WindowTitleButtons, HostDeletedFirstIsForgotten)
{
    auto* host = new QWidget();
    WindowCloseButton button;
    button.setFixedSize(21, 21);
    button.setHost(host);
    // The host is deleted before the click, so the button must drop its pointer rather than act on
    // a deleted window.
    delete host;
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&button, &enter);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(button.host(), nullptr);
}

// Under the pointer the close button's disc is lighter, the minimise
// button's darker.
TEST(WindowTitleButtons, HoverChangesTheDisc)
{
    WindowCloseButton close;
    WindowMinButton minimise;
    for (WindowTitleButton* button : std::initializer_list<WindowTitleButton*>{&close, &minimise}) {
        // A translucent background makes the grabbed alpha the button's own paint; pixel (10, 3)
        // lies inside the disc near its top.
        button->setAttribute(Qt::WA_TranslucentBackground);
        button->setFixedSize(21, 21);
        button->show();
    }
    const auto discAlpha = [](QWidget* w) { return grabImage(w).pixelColor(10, 3).alpha(); };
    EXPECT_EQ(discAlpha(&close), 250);
    EXPECT_EQ(discAlpha(&minimise), 40);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&close, &enter);
    QCoreApplication::sendEvent(&minimise, &enter);
    EXPECT_EQ(discAlpha(&close), 210);
    EXPECT_EQ(discAlpha(&minimise), 55);
    EXPECT_TRUE(close.isHovered());
}
