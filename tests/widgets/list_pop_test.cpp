// The expanding list pop-up: geometry for the rounded and square looks,
// rows with and without icon buttons, the clear-button flow as callers wire
// it, indices by position (never by text), report order, dismissal and the
// single deletion; the shortening row label with its tip and plain text.

#include "widgets/support/widget_test_support.h"

#include "foundation/gui/WidgetUtils.h"
#include "foundation/long_text_limit.h"

#include "widgets/button/ImageView.h"
#include "widgets/popup/AdjustLengthPushButton.h"
#include "widgets/popup/AdjustLengthPushButtonTip.h"
#include "widgets/popup/ExpandListPop.h"
#include "widgets/popup/ItemClick.h"
#include "widgets/support/character_cases.h"
#include "widgets/support/platform_frame.h"
#include "widgets/support/window_radius_setting.h"
#include "widgets/text/ShownText.h"
#include "widgets/support/without_compositor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsEffect>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

namespace {

constexpr int kListWidth = 329;

QList<QString> rowTexts(int count)
{
    QList<QString> texts;
    for (int i = 0; i < count; ++i) {
        texts << QStringLiteral("账号%1").arg(i);
    }
    return texts;
}

QList<ExMenuButtonInfo> clearIcons(int count)
{
    ExMenuButtonInfo info;
    info.icon = QStringLiteral(":images/ic_clear.svg");
    info.kind = 1;
    info.iconWidth = 12;
    info.iconHeight = 12;
    info.paddingLeft = info.paddingTop = info.paddingRight = info.paddingBottom = 9;
    QList<ExMenuButtonInfo> infos;
    for (int i = 0; i < count; ++i) {
        infos << info;
    }
    return infos;
}

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

ImageView* iconOfRow(ExpandListPop* pop, int row)
{
    QWidget* held = pop->listWidget()->itemWidget(pop->listWidget()->item(row));
    return held != nullptr ? held->findChild<ImageView*>() : nullptr;
}

// The pop-up as the login page wires it: the clear icon removes its row.
ExpandListPop* historyPop(const QList<QString>& texts)
{
    auto* pop = new ExpandListPop(kListWidth, nullptr);
    pop->setItemPadding(12, 0, 12, 0);
    pop->setItems(texts, clearIcons(texts.size()));
    QObject::connect(pop, &ExpandListPop::itemMenuClick, pop, [pop](int index) { pop->removeItem(index); });
    pop->showPop(400, 300);
    return pop;
}

class Reports : public ItemClick {
public:
    void attach(ExpandListPop* pop)
    {
        pop->setItemClickListener(this);
        pop->setOnItemClickCallback([this](const QString& text, int index) { add("callback", text, index); });
        QObject::connect(pop, &ExpandListPop::itemClick, [this](QString& text, int index) {
            add("signal", text, index);
            // A receiver changing its copy changes nothing for the pop-up.
            text = QStringLiteral("changed");
        });
    }
    void onItemClick(ExpandListPop* /*pop*/, QString& text, int index) override { add("listener", text, index); }
    void add(const char* way, const QString& text, int index)
    {
        lines.push_back(std::string(way) + " " + text.toStdString() + " " + std::to_string(index));
    }
    std::vector<std::string> lines;
};

struct GeometryCase {
    const char* name;
    int radius;
    int rows;
    QSize size;
    int margin;
    bool scrolls;
};

class ListPopGeometry : public ::testing::TestWithParam<GeometryCase> {};

} // namespace

TEST_P(ListPopGeometry, SizePlacementFrameAndScrolling)
{
    const GeometryCase& c = GetParam();
    useWindowRadius(c.radius);
    QPointer<ExpandListPop> pop = new ExpandListPop(kListWidth, nullptr);
    pop->setItems(rowTexts(c.rows), {});
    pop->showPop(400, 300);
    ASSERT_TRUE(waitUntil([&] { return pop->isVisible(); }));
    EXPECT_EQ(pop->size(), c.size);
    EXPECT_EQ(pop->pos(), QPoint(400 - c.margin, 300 - c.margin) + platformPopupShift());
    EXPECT_EQ(pop->listWidget()->width(), kListWidth);
    EXPECT_EQ(pop->listWidget()->height(), std::min(5, c.rows) * 33);
    EXPECT_EQ(pop->listWidget()->verticalScrollBar()->maximum() > 0, c.scrolls);

    const QImage image = grabImage(pop);
    const QColor frame(170, 170, 170);
    EXPECT_EQ(image.pixelColor(0, c.size.height() / 2) == frame, c.margin == 0);
    EXPECT_EQ(image.pixelColor(c.size.width() / 2, c.size.height() - 1) == frame, c.margin == 0);
    if (c.margin > 0) {
        // The panel runs from 13 px below the top to 6 px above the bottom.
        EXPECT_LT(image.pixelColor(c.size.width() / 2, 5).alpha(), 150);
        EXPECT_GT(image.pixelColor(c.size.width() / 2, 15).alpha(), 200);
        EXPECT_GT(image.pixelColor(c.size.width() / 2, c.size.height() - 8).alpha(), 200);
        EXPECT_LT(image.pixelColor(c.size.width() / 2, c.size.height() - 3).alpha(), 150);
    }
    pop->dismiss();
    flushDeletes();
    EXPECT_TRUE(pop.isNull());
}

INSTANTIATE_TEST_SUITE_P(Looks, ListPopGeometry,
                         ::testing::Values(GeometryCase{"rounded_three", 11, 3, {355, 131}, 13, false},
                                           GeometryCase{"rounded_eight", 11, 8, {355, 197}, 13, true},
                                           GeometryCase{"square_three", 0, 3, {329, 99}, 0, false}),
                         [](const ::testing::TestParamInfo<GeometryCase>& info) { return info.param.name; });

// The panel's white at alpha 220, read above the rows (the shadow beneath it
// switched off, so that the pixel is the panel's alone).
TEST(ListPop, ThePanelIsWhiteAtAlpha220)
{
    useWindowRadius(11);
    QPointer<ExpandListPop> pop = new ExpandListPop(kListWidth, nullptr);
    pop->setItems(rowTexts(3), {});
    pop->showPop(400, 300);
    ASSERT_TRUE(waitUntil([&] { return pop->isVisible(); }));
    ASSERT_NE(pop->graphicsEffect(), nullptr);
    pop->graphicsEffect()->setEnabled(false);
    EXPECT_EQ(grabImage(pop).pixelColor(177, 16), QColor(255, 255, 255, 220));
    pop->dismiss();
    flushDeletes();
}

// An opaque shadow margin would cover the lower part of the field above the
// list: the window is the panel alone, where the panel is with a compositor
// (moved in by the 13-px margin, without the shadow's room around it).
TEST(ListPop, WithoutACompositorTheWindowIsThePanelAloneAtThePanelsPlace)
{
    useWindowRadius(11);
    const WithoutCompositor noCompositor;
    QPointer<ExpandListPop> pop = new ExpandListPop(kListWidth, nullptr);
    pop->setItems(rowTexts(3), {});
    pop->showPop(400, 300);
    ASSERT_TRUE(waitUntil([&] { return pop->isVisible(); }));
    // The panel: 6 px above the rows, 7 below.
    EXPECT_EQ(pop->size(), QSize(kListWidth, 6 + 3 * 33 + 7));
    EXPECT_EQ(pop->pos(), QPoint(400, 300) + platformPopupShift());
    EXPECT_EQ(pop->listWidget()->geometry(), QRect(0, 6, kListWidth, 3 * 33));
    EXPECT_FALSE(pop->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(pop->graphicsEffect(), nullptr);

    const QImage image = grabImage(pop);
    const QColor frame(170, 170, 170);
    EXPECT_EQ(image.pixelColor(0, 56), frame);
    EXPECT_EQ(image.pixelColor(164, 111), frame);
    EXPECT_EQ(image.pixelColor(328, 56), frame);
    // Corner and panel: the pop-up's white, opaque.
    for (const QPoint& at : {QPoint(164, 3), QPoint(1, 1), QPoint(2, 2), QPoint(164, 108), QPoint(164, 20)}) {
        EXPECT_EQ(image.pixelColor(at), QColor(Qt::white)) << at.x() << "," << at.y();
    }
    pop->dismiss();
    flushDeletes();
    EXPECT_TRUE(pop.isNull());
}

TEST(ListPop, RowsGetIconButtonsOnlyWithOneInfoPerText)
{
    useWindowRadius(11);
    QPointer<ExpandListPop> with = new ExpandListPop(kListWidth, nullptr);
    with->setItems(rowTexts(3), clearIcons(3));
    EXPECT_EQ(with->findChildren<ImageView*>().size(), 3);
    QPointer<ExpandListPop> without = new ExpandListPop(kListWidth, nullptr);
    without->setItems(rowTexts(3), clearIcons(2));
    EXPECT_TRUE(without->findChildren<ImageView*>().isEmpty());
    EXPECT_EQ(without->listWidget()->count(), 3);
    with->dismiss();
    without->dismiss();
    flushDeletes();
    EXPECT_TRUE(with.isNull() && without.isNull());
}

TEST(ListPop, ClearingRowsKeepsFiveVisibleThenShrinksAndTheLastDismisses)
{
    useWindowRadius(11);
    QPointer<ExpandListPop> pop = historyPop(rowTexts(7));
    QSignalSpy menuClicks(pop.data(), &ExpandListPop::itemMenuClick);
    ASSERT_EQ(pop->height(), 197);

    QTest::mouseClick(iconOfRow(pop, 2), Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
    ASSERT_EQ(menuClicks.count(), 1);
    EXPECT_EQ(menuClicks.at(0).at(0).toInt(), 2);
    EXPECT_EQ(pop->rowCount(), 6);
    EXPECT_EQ(pop->listWidget()->count(), 6);
    EXPECT_EQ(pop->height(), 197);
    flushDeletes();
    EXPECT_EQ(pop->rowLabel(2)->userText(), QStringLiteral("账号3"));

    const int heights[] = {197, 197, 164, 131, 98, 65};
    for (int left = 6; left > 1; --left) {
        EXPECT_EQ(pop->height(), heights[6 - left]) << left << " rows";
        QTest::mouseClick(iconOfRow(pop, 0), Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
        flushDeletes();
        ASSERT_FALSE(pop.isNull());
        EXPECT_EQ(pop->rowCount(), left - 1);
    }
    EXPECT_EQ(pop->height(), 33 + 32);
    QTest::mouseClick(iconOfRow(pop, 0), Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
    ASSERT_TRUE(waitUntil([&] { return pop.isNull(); }));
}

TEST(ListPop, AfterARemovalALaterRowReportsItsNewPosition)
{
    useWindowRadius(11);
    QPointer<ExpandListPop> pop = historyPop(rowTexts(5));
    Reports reports;
    reports.attach(pop);
    QTest::mouseClick(iconOfRow(pop, 1), Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
    flushDeletes();

    QTest::mouseClick(pop->rowLabel(2), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    EXPECT_EQ(reports.lines, (std::vector<std::string>{"listener 账号3 2", "callback 账号3 2", "signal 账号3 2"}));
    // The signal's receiver changed its copy, not the row.
    EXPECT_EQ(pop->rowLabel(2)->userText(), QStringLiteral("账号3"));
    // The pop-up leaves closing to its receivers.
    EXPECT_TRUE(pop->isVisible());
    pop->dismiss();
    flushDeletes();
}

TEST(ListPop, RowsOfTheSameTextKeepTheirOwnIndex)
{
    useWindowRadius(11);
    const QList<QString> texts = {QStringLiteral("财务部"), QStringLiteral("同名桌面"), QStringLiteral("同名桌面")};
    QPointer<ExpandListPop> pop = historyPop(texts);
    Reports reports;
    reports.attach(pop);
    QSignalSpy menuClicks(pop.data(), &ExpandListPop::itemMenuClick);

    QTest::mouseClick(pop->rowLabel(2), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    ASSERT_EQ(reports.lines.size(), 3u);
    EXPECT_EQ(reports.lines[0], "listener 同名桌面 2");
    QTest::mouseClick(iconOfRow(pop, 2), Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
    ASSERT_EQ(menuClicks.count(), 1);
    EXPECT_EQ(menuClicks.at(0).at(0).toInt(), 2);
    flushDeletes();
    ASSERT_EQ(pop->rowCount(), 2);
    EXPECT_EQ(pop->rowLabel(1)->userText(), QStringLiteral("同名桌面"));
    pop->dismiss();
    flushDeletes();
}

TEST(ListPop, TheIconOfAShortenedRowReportsThatRow)
{
    useWindowRadius(11);
    QList<QString> texts = rowTexts(4);
    texts[2] = QStringLiteral("一个非常非常长的私有云地址历史记录，长到这一行放不下它的全部文字");
    QPointer<ExpandListPop> pop = historyPop(texts);
    QSignalSpy menuClicks(pop.data(), &ExpandListPop::itemMenuClick);
    ASSERT_TRUE(waitUntil([&] { return pop->rowLabel(2)->isElided(); }));
    EXPECT_FALSE(pop->rowLabel(1)->isElided());
    QTest::mouseClick(iconOfRow(pop, 2), Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
    ASSERT_EQ(menuClicks.count(), 1);
    EXPECT_EQ(menuClicks.at(0).at(0).toInt(), 2);
    flushDeletes();
    pop->dismiss();
    flushDeletes();
}

TEST(ListPop, AReleaseOutsideDismissesWithoutAReport)
{
    useWindowRadius(11);
    QPointer<ExpandListPop> pop = historyPop(rowTexts(3));
    Reports reports;
    reports.attach(pop);
    QSignalSpy menuClicks(pop.data(), &ExpandListPop::itemMenuClick);
    QTest::mouseRelease(pop.data(), Qt::LeftButton, Qt::NoModifier, QPoint(-30, 40));
    flushDeletes();
    EXPECT_TRUE(pop.isNull());
    EXPECT_TRUE(reports.lines.empty());
    EXPECT_EQ(menuClicks.count(), 0);
}

TEST(ListPop, APressOutsideClosesThroughThePopupHandling)
{
    useWindowRadius(11);
    QWidget window;
    window.setGeometry(100, 100, 700, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QPointer<ExpandListPop> pop = historyPop(rowTexts(3));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == pop.data(); }));
    QTest::mousePress(pop->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(-50, -50));
    ASSERT_TRUE(waitUntil([&] { return pop.isNull(); }));
}

TEST(ListPop, DismissingTwiceOrClosingDeletesOnce)
{
    useWindowRadius(11);
    for (int way = 0; way < 2; ++way) {
        QPointer<ExpandListPop> pop = historyPop(rowTexts(2));
        int deletions = 0;
        QObject::connect(pop.data(), &QObject::destroyed, [&] { ++deletions; });
        if (way == 0) {
            pop->dismiss();
            pop->dismiss();
        } else {
            pop->close();
            pop->dismiss();
        }
        ASSERT_TRUE(waitUntil([&] { return pop.isNull(); })) << "way " << way;
        spinFor(30);
        EXPECT_EQ(deletions, 1) << "way " << way;
    }
}

TEST(ListPop, RemovingARowThatIsNotThereChangesNothing)
{
    useWindowRadius(11);
    QPointer<ExpandListPop> pop = historyPop(rowTexts(2));
    pop->removeItem(2);
    pop->removeItem(-1);
    EXPECT_EQ(pop->rowCount(), 2);
    EXPECT_EQ(pop->listWidget()->count(), 2);
    pop->dismiss();
    flushDeletes();
}

TEST(AdjustLengthPushButton, ALongTextIsShortenedWithDotsAndShowsItsTipWhileHovered)
{
    QWidget host;
    auto* label = new AdjustLengthPushButton(&host);
    label->setFixedWidth(100);
    label->setPadding(12, 12);
    // Shown, so that resizes arrive at once.
    host.show();
    const QString text = QStringLiteral("一二三四五六七八九十");
    const QFontMetricsF metrics(label->font());
    ASSERT_GT(metrics.horizontalAdvance(text), 100);
    label->setText(text, true);

    EXPECT_TRUE(label->isElided());
    EXPECT_EQ(label->userText(), text);
    const QString shown = label->text();
    ASSERT_TRUE(shown.endsWith(QStringLiteral("..")));
    EXPECT_TRUE(text.startsWith(shown.chopped(2)));
    EXPECT_LE(metrics.horizontalAdvance(shown), 76);
    // One more character would not have fitted.
    EXPECT_GT(metrics.horizontalAdvance(text.left(shown.size() - 1) + QStringLiteral("..")), 76);

    AdjustLengthPushButtonTip* tip = label->tip();
    EXPECT_EQ(tip->text(), text);
    EXPECT_TRUE(tip->isWindow());
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(label, &enter);
    EXPECT_TRUE(tip->isVisible());
    QMouseEvent move(QEvent::MouseMove, QPoint(30, 5), QPoint(330, 205), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &move);
    EXPECT_EQ(tip->pos(), QPoint(335, 210));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(label, &leave);
    EXPECT_FALSE(tip->isVisible());
    // Hiding the row (its pop-up closing) takes the tip away too.
    QCoreApplication::sendEvent(label, &enter);
    ASSERT_TRUE(tip->isVisible());
    host.hide();
    EXPECT_FALSE(tip->isVisible());
    host.show();

    // Widened so that it fits: the whole text, and the tip stays away.
    label->setFixedWidth(400);
    EXPECT_FALSE(label->isElided());
    EXPECT_EQ(label->text(), text);
    QCoreApplication::sendEvent(label, &enter);
    EXPECT_FALSE(tip->isVisible());
}

TEST(AdjustLengthPushButton, AFittingTextIsShownUnchangedAndNeverShowsItsTip)
{
    QWidget host;
    auto* label = new AdjustLengthPushButton(&host);
    label->setFixedWidth(200);
    label->setPadding(12, 12);
    label->setText(QStringLiteral("短的"), true);
    EXPECT_FALSE(label->isElided());
    EXPECT_EQ(label->text(), QStringLiteral("短的"));
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(label, &enter);
    EXPECT_FALSE(label->tip()->isVisible());
}

// A remark of a megabyte from the service: shortened and its tip shown at
// once, the tip holding the first few kilobytes and no wider than the screen.
TEST(AdjustLengthPushButton, AMegabyteTextIsShortenedAtOnceAndItsTipStaysOnTheScreen)
{
    QWidget host;
    auto* label = new AdjustLengthPushButton(&host);
    label->setFixedWidth(kListWidth);
    label->setPadding(12, 12);
    host.show();
    QString text;
    for (int i = 0; i < int(long_text::kMegabyte); i += 2) {
        text += QStringLiteral("远程");
    }
    AdjustLengthPushButtonTip* tip = label->tip();
    const auto took = long_text::timed([&] {
        label->setText(text, true);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(label, &enter);
        QCoreApplication::processEvents();
    });
    EXPECT_LT(took, long_text::kLimit) << "shortening took " << took.count() << " ms";

    EXPECT_TRUE(label->isElided());
    EXPECT_EQ(label->userText(), text);
    const QString shown = label->text();
    ASSERT_TRUE(shown.endsWith(QStringLiteral("..")));
    EXPECT_TRUE(text.startsWith(shown.chopped(2)));
    const QFontMetricsF metrics(label->font());
    EXPECT_LE(metrics.horizontalAdvance(shown), kListWidth - 24);
    EXPECT_GT(metrics.horizontalAdvance(text.left(shown.size() - 1) + QStringLiteral("..")), kListWidth - 24);

    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->text(), shownText(text));
    EXPECT_LE(tip->text().size(), kShownTextCharacters + 1);
    EXPECT_LE(tip->width(), WidgetUtils::availableSize().width());
}

class RowEllipsisCut : public testing::TestWithParam<CharacterCase> {};

// A row text (a remote desktop's remark, a remembered account) shortened at
// any label width keeps whole characters before its "..": a flag, a family
// or a skin-toned emoji goes whole or stays whole, and what is kept is the
// longest such prefix that fits. The case's characters repeat twelve times;
// widening the label one pixel at a time moves the cut through each of them.
TEST_P(RowEllipsisCut, TheDotsNeverFollowHalfACharacter)
{
    const CharacterText remark = repeatedCharacters(GetParam(), 12);
    QWidget host;
    auto* label = new AdjustLengthPushButton(&host);
    label->setPadding(15, 15);
    host.show();
    label->setText(remark.text, true);
    const QFontMetricsF metrics(label->font());
    const QString dots = QStringLiteral("..");
    const int fullWidth = int(metrics.horizontalAdvance(remark.text));
    QStringList splitAt; // the first few
    int splits = 0;
    int shortened = 0;
    for (int width = 40; width <= fullWidth + 31; ++width) {
        label->setFixedWidth(width);
        if (!label->isElided()) {
            continue;
        }
        ++shortened;
        const int available = width - 30;
        ASSERT_TRUE(label->text().endsWith(dots)) << width;
        const QString kept = label->text().chopped(2);
        ASSERT_TRUE(remark.text.startsWith(kept)) << width;
        if (remark.ends.count(kept.size()) == 0) {
            if (splitAt.size() < 10) {
                splitAt.append(QString::number(width));
            }
            ++splits;
            continue;
        }
        EXPECT_LE(metrics.horizontalAdvance(label->text()), available) << width;
        const int nextEnd = *remark.ends.upper_bound(kept.size());
        EXPECT_GT(metrics.horizontalAdvance(remark.text.left(nextEnd) + dots), available) << width;
    }
    EXPECT_GT(shortened, 0);
    EXPECT_EQ(label->text(), remark.text) << "widest label";
    EXPECT_EQ(splits, 0) << "cut inside a character at " << splits << " of " << shortened
                         << " label widths, from: " << splitAt.join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Characters, RowEllipsisCut, testing::ValuesIn(severalCodePointCases()),
                         [](const testing::TestParamInfo<CharacterCase>& info) {
                             return std::string(info.param.name);
                         });

struct RowDotsCase {
    const char* name;
    const char* text;
    int pixelSize;
};

void PrintTo(const RowDotsCase& c, std::ostream* os)
{
    *os << c.name;
}

// The rightmost column of an image that differs from its top-left pixel, -1
// when none does.
int rightmostInk(const QImage& image)
{
    const QRgb background = image.pixel(0, 0);
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) != background) {
                return x;
            }
        }
    }
    return -1;
}

class RowDotsShown : public testing::TestWithParam<RowDotsCase> {};

// The selection field (a row label without padding) at every width shows
// both dots of its "..": drawn in a label wide enough for it, the shortened
// text's ink ends inside the field. A text starting with a letter that
// stands off its origin (K) and ending in dots, whose ink stops before
// their advance, is where measuring by ink lost the last dot.
TEST_P(RowDotsShown, TheWholeEllipsisIsDrawnAtEveryWidth)
{
    const RowDotsCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    QFont font;
    font.setPixelSize(c.pixelSize);
    QWidget host;
    auto* label = new AdjustLengthPushButton(&host);
    label->setFont(font);
    label->setFixedHeight(25);
    host.show();
    label->setText(text, true);
    QLabel drawn;
    drawn.setFont(font);
    drawn.setTextFormat(Qt::PlainText);
    drawn.setAutoFillBackground(true);
    const int fullWidth = int(QFontMetricsF(font).horizontalAdvance(text));
    drawn.setFixedSize(fullWidth + 40, 25);
    QStringList cutAt; // the first few
    int cuts = 0;
    int shortened = 0;
    for (int width = 10; width <= fullWidth + 10; ++width) {
        label->setFixedWidth(width);
        if (!label->isElided()) {
            continue;
        }
        ++shortened;
        ASSERT_TRUE(label->text().endsWith(QStringLiteral(".."))) << width;
        drawn.setText(label->text());
        const int ink = rightmostInk(drawn.grab().toImage());
        ASSERT_GE(ink, 0) << width;
        if (ink >= width) {
            if (cutAt.size() < 10) {
                cutAt.append(QStringLiteral("%1 (%2)").arg(width).arg(label->text()));
            }
            ++cuts;
        }
    }
    EXPECT_GT(shortened, 0);
    EXPECT_EQ(cuts, 0) << "dots drawn past the field at " << cuts << " of " << shortened
                       << " widths: " << cutAt.join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RowDotsShown,
    testing::Values(RowDotsCase{"IdAndLetters", "K1c1(BBBBBBBBBBBBBBBBBBBB)", 15},
                    RowDotsCase{"IdAndLettersSmall", "K1c1(BBBBBBBBBBBBBBBBBBBB)", 13},
                    RowDotsCase{"IdAndRemark", "K1001(\xE4\xBA\xBA\xE4\xBA\x8B\xE9\x83\xA8)", 15},
                    RowDotsCase{"Thai",
                                "K1001(\xE0\xB8\x99\xE0\xB9\x89\xE0\xB8\xB3\xE0\xB8\x99\xE0\xB9\x89\xE0\xB8\xB3)", 15},
                    RowDotsCase{"Capitals", "KKKKKKKKKKKKKKKKKKKK", 15},
                    RowDotsCase{"LettersF", "fffffffffffffffff", 15},
                    // Ink far narrower than the advance: measured by ink,
                    // the dots fell outside whole.
                    RowDotsCase{"ThinLetters", "K1c1(iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii)", 15},
                    RowDotsCase{"Mixed", "K1c1(AVAVAVAVAVAVAV)", 14}),
    [](const testing::TestParamInfo<RowDotsCase>& info) { return std::string(info.param.name); });

TEST(AdjustLengthPushButton, MarkupInARowTextIsShownAsPlainText)
{
    QWidget host;
    auto* label = new AdjustLengthPushButton(&host);
    label->setFixedWidth(900);
    const QString markup = QStringLiteral("<b>桌面</b><img src=\":/images/ls.png\">");
    label->setText(markup, true);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->tip()->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), markup);
    // Shown as its characters: as wide as the plain text, not a bold word and a picture.
    label->adjustSize();
    EXPECT_GE(label->sizeHint().width(), QFontMetrics(label->font()).horizontalAdvance(markup));
}
