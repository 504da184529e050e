// The update notice: its place on the screen, forced and normal mode, what
// its Update button may open, plain-text notes and the scroll bar.
#include "app/dialogs/UpdateDialog.h"
#include "foundation/long_text_limit.h"
#include "foundation/qt_test_app.h"
#include "widgets/text/ShownText.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

QEV_TEST_QT_APPLICATION(QApplication);

// Catches what would go to the desktop's browser.
class OpenedPages : public QObject {
    Q_OBJECT
public:
    // Registers itself for four schemes, so QDesktopServices::openUrl with any of them calls open
    // instead of a browser; the fixture holds one per test, and the destructor drops the handlers.
    // Qt calls the handler by the slot name "open", so open must stay a slot of that name.
    OpenedPages()
    {
        for (const char* scheme : {"http", "https", "file", "javascript"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    ~OpenedPages() override
    {
        for (const char* scheme : {"http", "https", "file", "javascript"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    QList<QUrl> pages;

public slots:
    void open(const QUrl& url) { pages.append(url); }
};

namespace {

// Finds a child by object name; returns null when no child has it.
QPushButton* button(UpdateDialog* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
}

// The dialog is held by a QPointer because the tests expect it to delete itself once closed.
// TearDown deletes whatever is left (deleting null does nothing) and then delivers pending
// deferred deletions, so no deleteLater outlives its test.
class UpdateDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog = new UpdateDialog();
        dialog->setCloseListener([this] { ++closes; });
    }
    void TearDown() override
    {
        delete dialog.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool deleted()
    {
        // True once the QPointer has gone null, that is, once the dialog was destroyed.
        return waitUntil([this] { return dialog.isNull(); }, build_slowdown::scaledMs(3000));
    }

    OpenedPages opened;
    QPointer<UpdateDialog> dialog;
    int closes = 0;
};

TEST(UpdateDialogPlace, BottomRightOfTheAvailableArea)
{
    // The notice sits at width − 366, height − 251 of the area: 1440 − 366 = 1074 and 875 − 251 =
    // 624, 800 − 366 = 434 and 600 − 251 = 349. With the 360 by 245 size, that leaves a 6 px
    // margin.
    EXPECT_EQ(UpdateDialog::positionFor(QRect(0, 0, 1440, 875)), QPoint(1074, 624));
    // The area's origin is not added (a bar on the left or the top is ignored).
    EXPECT_EQ(UpdateDialog::positionFor(QRect(80, 25, 1440, 875)), QPoint(1074, 624));
    EXPECT_EQ(UpdateDialog::positionFor(QRect(0, 0, 800, 600)), QPoint(434, 349));
}

TEST_F(UpdateDialogTest, AFramelessTranslucentNoticeAtItsPlace)
{
    EXPECT_EQ(dialog->size(), QSize(360, 245));
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(dialog->pos(), UpdateDialog::positionFor(QGuiApplication::primaryScreen()->availableGeometry()));
    EXPECT_EQ(dialog->findChild<QLabel*>("updateTitle")->text(), QStringLiteral("更新提示"));
    EXPECT_EQ(button(dialog, "updateCloseButton")->text(), QStringLiteral("关闭"));
    EXPECT_EQ(button(dialog, "updateButton")->text(), QStringLiteral("更新"));
}

// In forced mode Close does nothing and each Update click opens the page again, so two clicks give
// two entries and no close.
TEST_F(UpdateDialogTest, InForcedModeNeitherButtonCloses)
{
    dialog->setDownUrl("https://dl.qevremote.example/new.dmg");
    dialog->setFocusUpdate();
    dialog->show();
    button(dialog, "updateCloseButton")->click();
    button(dialog, "updateButton")->click();
    button(dialog, "updateButton")->click();
    // Lets queued events run, so a deferred close would have happened by now.
    spinFor(100);
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(opened.pages, (QList<QUrl>{QUrl("https://dl.qevremote.example/new.dmg"),
                                         QUrl("https://dl.qevremote.example/new.dmg")}));
}

// In normal mode one click opens the page once, calls the close listener once and then ends in
// deletion.
TEST_F(UpdateDialogTest, UpdateOpensThePageThenCloses)
{
    dialog->setDownUrl("http://dl.qevremote.example/new");
    dialog->show();
    button(dialog, "updateButton")->click();
    EXPECT_EQ(opened.pages, QList<QUrl>{QUrl("http://dl.qevremote.example/new")});
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(deleted());
}

TEST_F(UpdateDialogTest, CloseClosesWithoutOpeningAnything)
{
    dialog->setDownUrl("https://dl.qevremote.example/new");
    dialog->show();
    button(dialog, "updateCloseButton")->click();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(opened.pages.isEmpty());
    EXPECT_TRUE(deleted());
}

// A close not made by its buttons still reaches the listener and ends in deletion.
TEST_F(UpdateDialogTest, ClosedFromOutsideItStillEndsItself)
{
    dialog->show();
    dialog->close();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(deleted());
}

// Only http and https, in either case, are opened. Handlers for file and javascript are registered
// too, so an empty list shows these were refused rather than sent elsewhere. Forced mode keeps the
// notice open across the clicks.
TEST_F(UpdateDialogTest, OnlyWebPagesAreOpened)
{
    dialog->setFocusUpdate();
    dialog->show();
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "dl.example/x", ""}) {
        dialog->setDownUrl(QString::fromLatin1(address));
        button(dialog, "updateButton")->click();
    }
    spinFor(50);
    EXPECT_TRUE(opened.pages.isEmpty());
    dialog->setDownUrl("HTTPS://dl.qevremote.example/x");
    button(dialog, "updateButton")->click();
    EXPECT_EQ(opened.pages.size(), 1);
}

TEST_F(UpdateDialogTest, NotesArePlainTextWithTheirLineBreaks)
{
    dialog->setMessage("<b>1.</b> faster\n<img src=x> 2. fixes");
    auto* label = dialog->findChild<QLabel*>("updateMessage");
    // Plain text, so the markup appears as characters instead of being rendered.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("<b>1.</b> faster\n<img src=x> 2. fixes"));
}

TEST_F(UpdateDialogTest, LongNotesScrollAndShortOnesDoNot)
{
    auto* area = dialog->findChild<QScrollArea*>("updateScrollArea");
    dialog->setMessage("one line");
    dialog->show();
    spinFor(50);
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    QString notes;
    for (int i = 1; i <= 30; ++i) {
        notes += QStringLiteral("%1. 修复了若干问题，提升了连接速度\n").arg(i);
    }
    dialog->setMessage(notes);
    // Polled, since the scroll bar shows only after the layout has been updated.
    EXPECT_TRUE(waitUntil([area] { return area->verticalScrollBar()->isVisible(); }, build_slowdown::scaledMs(2000)));
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
}

// Notes of a megabyte from the service: the notice shows their beginning at
// once instead of wrapping all of them in its label.
TEST_F(UpdateDialogTest, NotesOfAMegabyteShowTheirBeginningAtOnce)
{
    QString notes;
    while (notes.size() < int(long_text::kMegabyte)) {
        notes += QStringLiteral("修复了若干问题 fixes\n");
    }
    dialog->show();
    QCoreApplication::processEvents();
    const auto took = long_text::timed([&] {
        dialog->setMessage(notes);
        QCoreApplication::processEvents();
    });
    EXPECT_LT(took, long_text::kLimit) << "showing took " << took.count() << " ms";
    // The label holds shownText's version of the notes, not the whole megabyte.
    EXPECT_EQ(dialog->findChild<QLabel*>("updateMessage")->text(), shownText(notes));
}

// The main window closing ends the program, a forced notice still on the
// screen: its buttons never close it, so nothing else could.
TEST_F(UpdateDialogTest, AForcedNoticeDoesNotKeepTheProgramAlive)
{
    // The test relies on this setting: without it, closing the last window would not end exec.
    ASSERT_TRUE(QApplication::quitOnLastWindowClosed());
    QWidget mainWindow;
    mainWindow.setObjectName(QStringLiteral("mainWindowStandIn"));
    mainWindow.show();
    dialog->setFocusUpdate();
    dialog->show();
    QTimer::singleShot(0, &mainWindow, &QWidget::close);
    // Still running after this long: the notice kept the program alive.
    constexpr int kStuck = 77;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // The watchdog ends the loop with 77 after 5 s. exec returning 0 means the program ended
    // because its last window closed, even with the forced notice still shown.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(kStuck); });
    watchdog.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    // The program ending closes its windows, the notice with them.
    EXPECT_EQ(closes, 1);
}

} // namespace

#include "update_dialog_test.moc"
