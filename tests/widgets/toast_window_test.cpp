// WidgetUtils::toastWindowAndRaise: a toast window of its own in the middle
// of the screen that deletes itself.

#include "foundation/gui/WidgetUtils.h"
#include "widgets/support/widget_test_support.h"
#include "widgets/toast/ToastWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

// Checks that toastWindowAndRaise returns a visible, frameless, translucent top-level ToastWidget
// that holds the text, is centred in the available screen area, takes its height from a 14-pixel
// font, and later deletes itself. It also checks that empty text creates no window.
TEST(ToastWindow, ShowsTheTextInAFramelessWindowCentredOnTheScreenThatDeletesItself)
{
    QPointer<ToastWidget> toast = WidgetUtils::toastWindowAndRaise("已复制到剪贴板");
    ASSERT_FALSE(toast.isNull());
    EXPECT_TRUE(toast->isWindow());
    EXPECT_TRUE(toast->isVisible());
    EXPECT_TRUE(toast->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(toast->messageHistory(), QStringList{QString::fromUtf8("已复制到剪贴板")});
    EXPECT_EQ(toast->pos(), WidgetUtils::centredOrigin(WidgetUtils::availableSize(), toast->size()));
    // Font pixel size 14.
    QFont font;
    font.setPixelSize(14);
    // The expected height is the font's line height plus 20, so a line height of 17 gives 37.
    EXPECT_EQ(toast->height(), QFontMetrics(font).height() + 20);
    // A QPointer reads null once its widget is destroyed, so this waits up to 10 seconds for the
    // self-deletion.
    EXPECT_TRUE(waitUntil([&] { return toast.isNull(); }, 10000));
}

TEST(ToastWindow, EmptyTextMakesNoWindow)
{
    const int before = QApplication::topLevelWidgets().size();
    EXPECT_EQ(WidgetUtils::toastWindowAndRaise(""), nullptr);
    // Pending deferred deletions are flushed first, so a widget already scheduled for deletion
    // cannot skew the top-level count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}
