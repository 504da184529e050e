// AlertDialog: the button row, the three click reports, replacing buttons,
// the dim fade, blocking clicks to the host and plain-text messages.

#include "widgets/dialog/AlertDialog.h"
#include "widgets/support/widget_test_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeLine>

#include <memory>
#include <string>
#include <vector>

namespace {

// A white page with a button in its top left corner and the dialog over all
// of it, as the windows lay it.
struct Page {
    // host owns the page: beneath and dialog are its children, so both go when the Page is
    // destroyed.
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    QPushButton* beneath = nullptr;
    AlertDialog* dialog = nullptr;

    Page()
    {
        // A fixed 420 x 333 page with a white ground, so pixel checks can compare against pure
        // white.
        host->setFixedSize(420, 333);
        host->setAutoFillBackground(true);
        QPalette palette = host->palette();
        palette.setColor(QPalette::Window, Qt::white);
        host->setPalette(palette);
        beneath = new QPushButton("beneath", host.get());
        // beneath covers (0,0) to (80,30), which the dim-area click at (20,15) below relies on.
        beneath->setGeometry(0, 0, 80, 30);
        dialog = new AlertDialog(host.get(), 0, 0, 0, 0);
        // The dialog covers the whole host, so its dim layer sits over beneath.
        dialog->setGeometry(host->rect());
        host->show();
        // Lets show and layout finish before a test measures geometry or pixels.
        QCoreApplication::processEvents();
    }
    void fill(std::vector<QString> texts)
    {
        // Buttons are set before show, then events run so the row is laid out when the test reads
        // it.
        dialog->setButtons(texts);
        dialog->show();
        QCoreApplication::processEvents();
    }
};

class RecordingListener : public AlertDialog::ButtonClickedListener {
public:
    // Keeps a reference to the log, which must outlive the listener, as in the test below.
    explicit RecordingListener(std::vector<std::string>& log) : log_(log) {}
    void onButtonCliecked(int index) override { log_.push_back("listener " + std::to_string(index)); }

private:
    std::vector<std::string>& log_;
};

// Gives the captions in row order, so a whole row can be compared with one QStringList.
QStringList texts(const QList<QPushButton*>& buttons)
{
    QStringList result;
    for (QPushButton* button : buttons) {
        result << button->text();
    }
    return result;
}

} // namespace

// Row checks: each gap is the next button's x minus this one's right end, 15 px. The last button
// ends at 280, which is the 300-px card less 20. Captions are 13-px text.
TEST(AlertButtons, RowKeepsTheOrderIsRightAlignedWithFifteenPixelGaps)
{
    Page page;
    page.fill({"退出", "稍后", "重新连接"});
    const QList<QPushButton*> buttons = page.dialog->buttons();
    ASSERT_EQ(texts(buttons), (QStringList{"退出", "稍后", "重新连接"}));
    for (int i = 0; i + 1 < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i + 1]->x() - (buttons[i]->x() + buttons[i]->width()), 15) << i;
    }
    // Nothing after the last: it ends at the card's right margin.
    EXPECT_EQ(buttons.back()->x() + buttons.back()->width(), 300 - 20);
    EXPECT_EQ(buttons.front()->font().pixelSize(), 13);
}

// All three reports get the same index 1, in the order listener, signal, callback. The dialog
// stays open after the click.
TEST(AlertButtons, ClickReportsTheIndexToListenerThenSignalThenCallback)
{
    Page page;
    std::vector<std::string> log;
    RecordingListener listener(log);
    page.dialog->setOnButtonClickListener(&listener);
    QObject::connect(page.dialog, &AlertDialog::buttonClick,
                     [&](int index) { log.push_back("signal " + std::to_string(index)); });
    page.dialog->listenerButtonClick([&](int index) { log.push_back("callback " + std::to_string(index)); });
    page.fill({"a", "b", "c"});
    QTest::mouseClick(page.dialog->buttons()[1], Qt::LeftButton);
    EXPECT_EQ(log, (std::vector<std::string>{"listener 1", "signal 1", "callback 1"}));
    EXPECT_TRUE(page.dialog->isVisible()); // the caller dismisses it
}

// click() sends the click without a pointer. The signal still fires once with index 0.
TEST(AlertButtons, WithoutListenerOrCallbackOnlyTheSignalReports)
{
    Page page;
    page.fill({"a", "b"});
    QSignalSpy clicks(page.dialog, &AlertDialog::buttonClick);
    page.dialog->buttons()[0]->click();
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0][0].toInt(), 0);
}

TEST(AlertButtons, NewButtonsReplaceAndDeleteTheOldOnes)
{
    Page page;
    page.fill({"old 1", "old 2"});
    // QPointer turns null once its button is deleted, so it can watch the old buttons without
    // dangling.
    QList<QPointer<QPushButton>> old;
    for (QPushButton* button : page.dialog->buttons()) {
        old << button;
    }
    std::vector<std::string> fresh = {"new"};
    page.dialog->setButtonsStd(fresh);
    EXPECT_EQ(texts(page.dialog->buttons()), QStringList{"new"});
    // Runs any pending deleteLater before checking that the old buttons are gone and only one
    // button child is left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& button : old) {
        EXPECT_TRUE(button.isNull());
    }
    EXPECT_EQ(page.dialog->findChildren<QPushButton*>().size(), 1);
}

// The session window refills the dialog from inside a click report.
TEST(AlertButtons, ButtonsReplacedFromInsideAClickReport)
{
    Page page;
    // The callback replaces the very button whose click is still being handled.
    page.dialog->listenerButtonClick([&](int) {
        std::vector<QString> again = {"retry", "quit"};
        page.dialog->setButtons(again);
    });
    page.fill({"retry"});
    QTest::mouseClick(page.dialog->buttons()[0], Qt::LeftButton);
    // Lets deferred deletes run, then checks that the new pair survives them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(texts(page.dialog->buttons()), (QStringList{"retry", "quit"}));
}

TEST(AlertFade, DimFadesInToAlphaThirty)
{
    Page page;
    page.fill({"OK"});
    // Black at alpha 30 over white gives about 255 - 30 = 225 in each channel. The tolerance of 2
    // allows for rounding in the blend.
    ASSERT_TRUE(waitUntil([&] { return page.dialog->dimAlpha() == 30; }, build_slowdown::scaledMs(3000)));
    // White under black at alpha 30.
    const QColor corner = grabImage(page.host.get()).pixelColor(300, 5);
    EXPECT_NEAR(corner.red(), 225, 2);
}

TEST(AlertFade, DismissDuringTheFadeStopsItAndShowStartsAgainFromNothing)
{
    Page page;
    page.fill({"OK"});
    // The fade is caught while it runs, after it has started but possibly before it ends.
    ASSERT_TRUE(waitUntil([&] { return page.dialog->dimAlpha() > 0; }, build_slowdown::scaledMs(3000)));
    page.dialog->dismiss();
    const int stoppedAt = page.dialog->dimAlpha();
    // For 350 ms the alpha must not move, so dismiss stopped the fade and did not leave it running
    // hidden.
    spinFor(350);
    EXPECT_EQ(page.dialog->dimAlpha(), stoppedAt);
    EXPECT_FALSE(page.dialog->isVisible());

    page.dialog->show();
    // show starts the fade again at 0, and the host pixel is back to pure white at once.
    EXPECT_EQ(page.dialog->dimAlpha(), 0);
    EXPECT_EQ(grabImage(page.host.get()).pixelColor(300, 5), QColor(Qt::white));
    EXPECT_TRUE(waitUntil([&] { return page.dialog->dimAlpha() == 30; }, build_slowdown::scaledMs(3000)));
    // At most two QTimeLine children, so repeated shows do not pile up timelines.
    EXPECT_LE(page.dialog->findChildren<QTimeLine*>().size(), 2);
}

TEST(AlertInput, ClickOnTheDimAreaDoesNotReachTheHostBeneath)
{
    Page page;
    page.fill({"OK"});
    QSignalSpy clicks(page.beneath, &QPushButton::clicked);
    // (20,15) lies on beneath. While the dialog shows, the dim layer takes the click. After
    // dismiss, the same point reaches the button.
    QTest::mouseClick(page.host->windowHandle(), Qt::LeftButton, {}, QPoint(20, 15));
    EXPECT_EQ(clicks.size(), 0);
    page.dialog->dismiss();
    QTest::mouseClick(page.host->windowHandle(), Qt::LeftButton, {}, QPoint(20, 15));
    EXPECT_EQ(clicks.size(), 1);
}

TEST(AlertText, LongMessageWrapsInsideTheFixedCard)
{
    Page page;
    page.dialog->setTitle("提示");
    page.dialog->setMessage("短");
    page.fill({"OK"});
    // The height with a one-character message, to compare with after the long text.
    const int shortHeight = page.dialog->card()->height();
    page.dialog->setMessageStd("这是一段很长的消息，它需要换行才能显示完整，卡片的宽度保持不变而高度增加。"
                               "连接失败的原因可能有很多，请稍后重试。");
    // The card's new height may come after a deferred relayout, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return page.dialog->card()->height() > shortHeight; }, build_slowdown::scaledMs(2000)));
    auto* message = page.dialog->findChild<QLabel*>("alertMessage");
    ASSERT_NE(message, nullptr);
    // The width stays fixed and the label takes 260 of the card's 300 px, so the text has to wrap.
    EXPECT_EQ(page.dialog->card()->width(), 300);
    EXPECT_EQ(message->width(), 260);
}

// Messages carry outside text (a host's, the service's): never markup.
TEST(AlertText, TitleAndMessageShowMarkupAsText)
{
    Page page;
    page.dialog->setTitle("<b>Title</b>");
    page.dialog->setMessage("a <b>bold</b> <img src=x> word");
    page.fill({"OK"});
    // Both labels are found by object name, and each must use Qt::PlainText.
    for (const char* name : {"alertTitle", "alertMessage"}) {
        auto* label = page.dialog->findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    }
    auto* message = page.dialog->findChild<QLabel*>("alertMessage");
    // As plain text the tags take room; as rich text they would vanish.
    QLabel plain("a <b>bold</b> <img src=x> word");
    plain.setTextFormat(Qt::PlainText);
    plain.setFont(message->font());
    QLabel rich("a <b>bold</b> <img src=x> word");
    rich.setTextFormat(Qt::RichText);
    rich.setFont(message->font());
    EXPECT_GT(plain.sizeHint().width(), rich.sizeHint().width());
    // The text comes back unchanged, tags included.
    EXPECT_EQ(message->text(), QString("a <b>bold</b> <img src=x> word"));
}
