// ToastWidget: size and place of the bubble, line breaking that finishes for
// every width, the queue of messages, pass-through clicks and auto delete.

#include "widgets/support/widget_test_support.h"

#include "foundation/gui/WidgetUtils.h"
#include "foundation/long_text_limit.h"
#include "widgets/support/character_cases.h"
#include "widgets/text/ShownText.h"
#include "widgets/toast/ToastLines.h"
#include "widgets/toast/ToastWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTimeLine>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace {

QFont messageFont(int pixelSize = 13)
{
    QFont font;
    font.setPixelSize(pixelSize);
    return font;
}

const ToastWidget::Timings kQuick{60, 120, 60};

std::unique_ptr<QWidget> page(int w = 420, int h = 333)
{
    auto host = std::make_unique<QWidget>();
    host->setFixedSize(w, h);
    host->show();
    QCoreApplication::processEvents();
    return host;
}

// Counts the times a widget is hidden.
class HideCounter : public QObject {
public:
    int hides = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide) {
            ++hides;
        }
        return false;
    }
};

} // namespace

TEST(ToastGeometry, ShortTextIsOneLineInABubbleCentredAboveTheBottom)
{
    auto host = page();
    ToastWidget toast(host.get());
    const QString text = QString::fromUtf8("请输入密码");
    toast.measureText(text);
    const QFontMetrics metrics(messageFont());
    const int textWidth = metrics.boundingRect(text).width();
    ASSERT_EQ(toast.lines().size(), 1);
    EXPECT_EQ(toast.size(), QSize(textWidth + 35, metrics.height() + 20));
    EXPECT_EQ(toast.geometry().topLeft(), QPoint((420 - toast.width()) / 2, 333 - toast.height() - 30));
}

TEST(ToastGeometry, LongTextWrapsAtEightyPercentOfTheParent)
{
    auto host = page(300, 200);
    ToastWidget toast(host.get());
    const QString text = QString::fromUtf8("连接服务器失败，请检查网络设置后重新登录，或者联系管理员获取帮助信息。");
    toast.measureText(text);
    const QFontMetrics metrics(messageFont());
    EXPECT_GT(toast.lines().size(), 1);
    EXPECT_EQ(toast.textBlockSize(), QSize(240, metrics.height() * toast.lines().size()));
    EXPECT_EQ(toast.width(), 240 + 35);
    EXPECT_EQ(toast.y(), 200 - toast.height() - 30);
}

TEST(ToastGeometry, WithoutAParentTheTextIsNeverBrokenNorPlaced)
{
    ToastWidget toast(nullptr);
    EXPECT_TRUE(toast.isWindow());
    EXPECT_TRUE(toast.windowFlags().testFlag(Qt::FramelessWindowHint));
    toast.move(7, 9);
    const QString text(60, QChar('x'));
    toast.measureText(text);
    EXPECT_EQ(toast.lines().size(), 1);
    EXPECT_EQ(toast.pos(), QPoint(7, 9));
    EXPECT_EQ(toast.width(), QFontMetrics(messageFont()).boundingRect(text).width() + 35);
}

TEST(ToastGeometry, FontSizeIsInPixels)
{
    auto host = page();
    ToastWidget toast(host.get());
    toast.setFontSize(20);
    toast.measureText("Hello");
    EXPECT_EQ(toast.height(), QFontMetrics(messageFont(20)).height() + 20);
}

// A parent not laid out yet (width 0) or very narrow used to hang here.
TEST(ToastGeometry, ParentTooNarrowForOneCharacterStillFinishes)
{
    for (int width : {0, 1, 10}) {
        QWidget host;
        // High enough for every character on a line of its own.
        host.resize(width, 1000);
        ToastWidget toast(&host);
        QElapsedTimer clock;
        clock.start();
        toast.measureText(QString::fromUtf8("请输入密码 password"));
        EXPECT_LT(clock.elapsed(), build_slowdown::scaledMs(2000)) << width;
        EXPECT_EQ(QStringList(toast.lines().toList()).join(""), QString::fromUtf8("请输入密码 password")) << width;
    }
}

struct TallTextCase {
    const char* name;
    const char* unit;
    int characters;
};

void PrintTo(const TallTextCase& c, std::ostream* os)
{
    *os << c.name;
}

class ToastTallText : public testing::TestWithParam<TallTextCase> {};

QString repeatedTo(const QString& unit, int characters)
{
    QString text;
    while (text.size() < characters) {
        text += unit;
    }
    text.truncate(characters);
    return text;
}

// A message longer than the window has room for (in the login window's size)
// shows its beginning: the bubble stays inside the window, its first line is
// the text's first line, and the last line kept ends with an ellipsis.
TEST_P(ToastTallText, TheBubbleStaysInsideTheWindowAndShowsTheBeginning)
{
    const TallTextCase& c = GetParam();
    auto host = page(444, 357);
    ToastWidget toast(host.get());
    const QString text = repeatedTo(QString::fromUtf8(c.unit), c.characters);
    toast.measureText(text);
    const QVector<QString> lines = toast.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_GE(toast.y(), 30);
    EXPECT_EQ(toast.y() + toast.height(), 357 - 30);
    EXPECT_TRUE(text.startsWith(lines.front())) << lines.front().toStdString();
    const QFontMetrics metrics(messageFont());
    for (const QString& line : lines) {
        EXPECT_LE(metrics.horizontalAdvance(line), 355) << line.toStdString();
    }
    EXPECT_EQ(toast.textBlockSize().height(), metrics.height() * lines.size());
    QString joined = QStringList(lines.toList()).join("");
    if (joined == text) {
        return;
    }
    ASSERT_TRUE(joined.endsWith(QChar(0x2026))) << lines.back().toStdString();
    joined.chop(1);
    EXPECT_TRUE(text.startsWith(joined));
    // Every line the bubble has room for is used.
    EXPECT_GT(toast.y() - 30, -metrics.height());
    EXPECT_LT(toast.y() - 30, metrics.height());
}

INSTANTIATE_TEST_SUITE_P(LoginWindowSize, ToastTallText,
                         testing::Values(TallTextCase{"Latin200", "Connection refused. ", 200},
                                         TallTextCase{"Latin1000", "Connection refused. ", 1000},
                                         TallTextCase{"Latin4096", "Connection refused. ", 4096},
                                         TallTextCase{"Cjk200", "连接服务器失败，请重试。", 200},
                                         TallTextCase{"Cjk1000", "连接服务器失败，请重试。", 1000},
                                         TallTextCase{"Cjk4096", "连接服务器失败，请重试。", 4096}),
                         [](const testing::TestParamInfo<TallTextCase>& info) { return std::string(info.param.name); });

class ToastEllipsisCut : public testing::TestWithParam<CharacterCase> {};

// The application's font for as long as it lives; the one before after.
class ApplicationFont {
public:
    explicit ApplicationFont(const QFont& font) : before(QApplication::font()) { QApplication::setFont(font); }
    ~ApplicationFont() { QApplication::setFont(before); }
    ApplicationFont(const ApplicationFont&) = delete;
    ApplicationFont& operator=(const ApplicationFont&) = delete;

private:
    const QFont before;
};

// The ellipsis of a text longer than the window has room for follows a whole
// character: a flag (also right after another emoji), a family, a
// skin-toned emoji, a letter with its mark, a syllable or a surrogate pair
// is kept whole or dropped whole, and the last line keeps the longest
// beginning that fits before it. The case's characters repeat, each time
// followed by a letter; a lead-in of 0 to 11 letters moves the cut through
// every code unit of them. Where a reader's character ends is the case's
// own list, not a boundary finder. In a monospaced font most lines leave
// room for the ellipsis, so a last line that needlessly drops a character
// shows there.
TEST_P(ToastEllipsisCut, TheEllipsisNeverFollowsHalfACharacter)
{
    const CharacterCase& c = GetParam();
    const QString ellipsis(QChar(0x2026));
    // Four lines: the text overflows them even where its characters are
    // narrow.
    auto host = page(444, 150);
    const int maxWidth = 355;
    for (const char* family : {"", "DejaVu Sans Mono"}) {
        const ApplicationFont font(*family != 0 ? QFont(family) : QApplication::font());
        const QFontMetrics metrics(messageFont());
        for (int leadIn = 0; leadIn <= 11; ++leadIn) {
            QString text(leadIn, QChar('a'));
            std::set<int> characterEnds;
            for (int n = 0; n <= leadIn; ++n) {
                characterEnds.insert(n);
            }
            while (text.size() < 2000) {
                for (const char* character : c.characters) {
                    text += QString::fromUtf8(character);
                    characterEnds.insert(text.size());
                }
                text += "b";
                characterEnds.insert(text.size());
            }
            ToastWidget toast(host.get());
            toast.measureText(text);
            QString joined = QStringList(toast.lines().toList()).join("");
            ASSERT_TRUE(joined.endsWith(ellipsis)) << family << " " << leadIn;
            joined.chop(1);
            ASSERT_TRUE(text.startsWith(joined)) << family << " " << leadIn;
            ASSERT_EQ(characterEnds.count(joined.size()), 1U)
                << family << " lead-in " << leadIn << ": cut at " << joined.size() << " inside a character";
            const QString last = toast.lines().back();
            EXPECT_LE(metrics.horizontalAdvance(last), maxWidth) << family << " " << leadIn;
            const int nextEnd = *characterEnds.upper_bound(joined.size());
            const QString longer = last.chopped(1) + text.mid(joined.size(), nextEnd - joined.size()) + ellipsis;
            EXPECT_GT(metrics.horizontalAdvance(longer), maxWidth)
                << family << " lead-in " << leadIn << ": the last line drops a character that fits";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Characters, ToastEllipsisCut, testing::ValuesIn(severalCodePointCases()),
                         [](const testing::TestParamInfo<CharacterCase>& info) {
                             return std::string(info.param.name);
                         });

class ToastCharacterLines : public testing::TestWithParam<CharacterCase> {};

// With no width to spare each line is one character as the reader sees it:
// regional indicators pair from the first of a run, whatever comes before
// the run (Qt's finder pairs them from the second after an emoji).
TEST_P(ToastCharacterLines, EachLineIsOneWholeCharacter)
{
    QString text;
    QStringList characters;
    for (const char* character : GetParam().characters) {
        characters.append(QString::fromUtf8(character));
        text += characters.back();
    }
    EXPECT_EQ(QStringList(breakIntoLines(text, QFontMetrics(messageFont()), 0).toList()), characters);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, ToastCharacterLines,
    testing::Values(CharacterCase{"FlagAfterFamily", {kFamily, kFlag, "-"}},
                    CharacterCase{"FlagAfterEmoji", {kThumb, kFlag}},
                    CharacterCase{"TwoFlagsAfterEmoji", {kThumb, kFlag, kFlag}},
                    // An odd run ends in an indicator of its own.
                    CharacterCase{"FlagAndAHalfAfterEmoji", {kThumb, kFlag, "\xF0\x9F\x87\xA8"}},
                    CharacterCase{"FlagAfterSkinTone", {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", kFlag}},
                    CharacterCase{"FlagAfterCopyrightSign", {"\xC2\xA9", kFlag}},
                    CharacterCase{"FlagsAfterLetters", {"a", kFlag, kFlag, "b"}},
                    CharacterCase{"MarkOnAFlag", {kThumb, "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xCC\x81", "x"}}),
    [](const testing::TestParamInfo<CharacterCase>& info) { return std::string(info.param.name); });

struct BreakCase {
    const char* name;
    QString text;
};

void PrintTo(const BreakCase& c, std::ostream* os)
{
    *os << c.name;
}

class ToastLineBreaking : public ::testing::TestWithParam<BreakCase> {};

// For every width: finishes, no empty line, lines fit (a line of one
// character may be wider than that by itself), each line is as long as fits,
// no character is split, and the lines give the text back.
TEST_P(ToastLineBreaking, LinesFitJoinBackAndNeverSplitACharacter)
{
    const QString text = GetParam().text;
    const QFontMetrics metrics(messageFont());
    for (int maxWidth : {200, 60, 5, 1, 0, -3}) {
        QElapsedTimer clock;
        clock.start();
        const QVector<QString> lines = breakIntoLines(text, metrics, maxWidth);
        EXPECT_LT(clock.elapsed(), build_slowdown::scaledMs(2000)) << maxWidth;
        EXPECT_EQ(QStringList(lines.toList()).join(""), text) << maxWidth;
        for (int i = 0; i < lines.size(); ++i) {
            const QString& line = lines[i];
            ASSERT_FALSE(line.isEmpty()) << maxWidth;
            EXPECT_FALSE(line.back().isHighSurrogate()) << maxWidth << " line " << i;
            EXPECT_FALSE(line.front().isLowSurrogate()) << maxWidth << " line " << i;
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
            const bool singleCharacter = graphemes.toNextBoundary() == line.size();
            if (!singleCharacter) {
                EXPECT_LE(metrics.horizontalAdvance(line), maxWidth) << maxWidth << " line " << i;
            }
            if (i + 1 < lines.size()) {
                // One more character would not have fitted.
                QTextBoundaryFinder next(QTextBoundaryFinder::Grapheme, lines[i + 1]);
                const QString longer = line + lines[i + 1].left(next.toNextBoundary());
                EXPECT_GT(metrics.horizontalAdvance(longer), maxWidth) << maxWidth << " line " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ToastLineBreaking,
    ::testing::Values(
        BreakCase{"chinese", QString::fromUtf8("网络异常请重试连接服务器失败请检查网络设置后重新登录")},
        BreakCase{"ascii", "The connection was reset by the host; trying again in a moment."},
        BreakCase{"mixed", QString::fromUtf8("账号 user@example.com 没有可进入的远程桌面，请联系管理员")},
        BreakCase{"surrogate_pairs", QString::fromUtf8("上传完成😀😀😀 done 😀 好的👍🏽👍🏽")},
        BreakCase{"combining_marks", QString::fromUtf8("e\u0301e\u0301e\u0301 Ame\u0301lie\u0301 cafe\u0301")},
        BreakCase{"one_character", "W"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each line is found by measuring forward from its own start: a long text
// without a space breaks at once, into lines that still fit and join back.
// (Measuring the whole rest for each line took a minute for 100 KB; a toast
// lays out no more than its first few kilobytes anyway.)
TEST(ToastLineBreaking, ALongTextBreaksInLinearTime)
{
    const QString text(int(long_text::kMegabyte / 16), QChar('x'));
    const QFontMetrics metrics(messageFont());
    QVector<QString> lines;
    const auto took = long_text::timed([&] { lines = breakIntoLines(text, metrics, 336); });
    EXPECT_LT(took, long_text::kLimit) << "breaking took " << took.count() << " ms";
    ASSERT_GT(lines.size(), 1);
    EXPECT_EQ(QStringList(lines.toList()).join(""), text);
    const int perLine = lines.front().size();
    EXPECT_LE(metrics.horizontalAdvance(lines.front()), 336);
    EXPECT_GT(metrics.horizontalAdvance(lines.front() + "x"), 336);
    for (int i = 0; i + 1 < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), perLine) << "line " << i;
    }
}

// A service message of a megabyte: shown at once, as its first few
// kilobytes with an ellipsis.
TEST(ToastGeometry, AMegabyteMessageShowsItsBeginningAtOnce)
{
    auto host = page();
    ToastWidget toast(host.get());
    toast.setTimings(kQuick);
    QString text;
    for (int i = 0; i < int(long_text::kMegabyte); i += 4) {
        text += QStringLiteral("连接失败");
    }
    const auto took = long_text::timed([&] {
        toast.showMesssage(text);
        toast.repaint();
    });
    EXPECT_LT(took, long_text::kLimit) << "showing took " << took.count() << " ms";
    EXPECT_EQ(toast.currentText(), text);
    EXPECT_TRUE(shownText(text).startsWith(toast.lines().front()));
    EXPECT_TRUE(toast.lines().back().endsWith(QChar(0x2026)));
    EXPECT_EQ(toast.textBlockSize().width(), 336);
    EXPECT_GE(toast.y(), 0);
}

// A service message that ends in a line break is as wide as its text: in
// the program's font Qt measures a text ending in one as no width at all,
// and the bubble drew nothing.
TEST(ToastGeometry, AMessageEndingInABreakIsAsWideAsItsText)
{
    auto host = page();
    ToastWidget plain(host.get());
    plain.measureText(QStringLiteral("Connection refused"));
    const int width = plain.textBlockSize().width();
    ASSERT_GT(width, 0);
    for (const char* ending : {"\n", "\r\n", "\r", "\f", "\xE2\x80\xA9", "\n\n"}) {
        ToastWidget toast(host.get());
        toast.measureText(QStringLiteral("Connection refused") + QString::fromUtf8(ending));
        EXPECT_EQ(toast.textBlockSize().width(), width) << QString::fromUtf8(ending).toUtf8().toHex().toStdString();
        EXPECT_EQ(toast.width(), width + 35);
    }
    // Without a parent such a message wider than the screen is cut to it.
    const int screenWidth = WidgetUtils::availableSize().width();
    ASSERT_GT(screenWidth, 0);
    ToastWidget lone(nullptr);
    lone.measureText(QString(screenWidth, QChar('W')) + QChar('\n'));
    EXPECT_GT(lone.width(), 35);
    EXPECT_LE(lone.width(), screenWidth);
}

struct LaidOutCase {
    const char* name;
    int parentWidth;
};

void PrintTo(const LaidOutCase& c, std::ostream* os)
{
    *os << c.name;
}

class ToastLaidOutText : public testing::TestWithParam<LaidOutCase> {};

// What a toast measures and lays out of a megabyte is its first
// kShownTextCharacters and an ellipsis, whatever room the window has: in a
// window high enough for all of that, the lines are exactly that text, and
// the bubble is as wide as that text (at most the wrapping width). The
// window is wide enough for the cut text on one line, or wraps it.
TEST_P(ToastLaidOutText, AMegabyteIsLaidOutOnlyAsFarAsItsCut)
{
    const LaidOutCase& c = GetParam();
    QWidget host;
    host.resize(c.parentWidth, 4000);
    ToastWidget toast(&host);
    const QString text = repeatedTo(QString::fromUtf8("连接失败"), int(long_text::kMegabyte));
    toast.measureText(text);
    const QString cut = text.left(kShownTextCharacters) + QChar(0x2026);
    const QStringList lines = toast.lines().toList();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_GE(toast.y(), 0) << "the window is too low for the case";
    EXPECT_EQ(lines.join("").size(), cut.size()) << lines.size() << " lines";
    EXPECT_TRUE(lines.join("") == cut) << "the lines are not the text up to its cut";
    const int wrapWidth = int(c.parentWidth * 0.8);
    EXPECT_EQ(toast.textBlockSize().width(),
              std::min(wrapWidth, QFontMetrics(messageFont()).boundingRect(cut).width()));
}

INSTANTIATE_TEST_SUITE_P(WindowWidths, ToastLaidOutText,
                         testing::Values(LaidOutCase{"Wrapped", 1000}, LaidOutCase{"OneLine", 100000}),
                         [](const testing::TestParamInfo<LaidOutCase>& info) { return std::string(info.param.name); });

// Without a parent the one line is cut where it would leave the screen.
TEST(ToastGeometry, WithoutAParentALineWiderThanTheScreenIsCut)
{
    ToastWidget toast(nullptr);
    const int screenWidth = WidgetUtils::availableSize().width();
    ASSERT_GT(screenWidth, 0);
    const QString text(screenWidth, QChar('W'));
    toast.measureText(text);
    ASSERT_EQ(toast.lines().size(), 1);
    QString kept = toast.lines().front();
    ASSERT_LT(kept.size(), text.size());
    // The font's ellipsis: one character, or three dots where it has none.
    while (kept.endsWith(QChar(0x2026)) || kept.endsWith('.')) {
        kept.chop(1);
    }
    EXPECT_FALSE(kept.isEmpty());
    EXPECT_TRUE(text.startsWith(kept));
    EXPECT_LE(toast.width(), screenWidth);
}

class ToastScreenCut : public testing::TestWithParam<CharacterCase> {};

// Without a parent a line wider than the screen loses whole characters.
TEST_P(ToastScreenCut, TheEllipsisFollowsAWholeCharacter)
{
    ToastWidget toast(nullptr);
    const int screenWidth = WidgetUtils::availableSize().width();
    ASSERT_GT(screenWidth, 0);
    const QFontMetrics metrics(messageFont());
    CharacterText line = repeatedCharacters(GetParam(), 1);
    for (int times = 2; metrics.horizontalAdvance(line.text) <= screenWidth; times *= 2) {
        line = repeatedCharacters(GetParam(), times);
    }
    toast.measureText(line.text);
    ASSERT_EQ(toast.lines().size(), 1);
    QString kept = toast.lines().front();
    ASSERT_LT(kept.size(), line.text.size());
    while (kept.endsWith(QChar(0x2026)) || kept.endsWith('.')) {
        kept.chop(1);
    }
    ASSERT_TRUE(line.text.startsWith(kept));
    EXPECT_EQ(line.ends.count(kept.size()), 1U) << "cut at " << kept.size() << " inside a character";
    EXPECT_LE(toast.width(), screenWidth);
}

INSTANTIATE_TEST_SUITE_P(Characters, ToastScreenCut, testing::ValuesIn(severalCodePointCases()),
                         [](const testing::TestParamInfo<CharacterCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ToastLineBreaking, EmptyTextGivesNoLines)
{
    EXPECT_TRUE(breakIntoLines("", QFontMetrics(messageFont()), 100).isEmpty());
}

TEST(ToastQueue, MessagesFollowInOrderAndOnlyTheLastFadeOutHides)
{
    auto host = page();
    ToastWidget toast(host.get());
    toast.setTimings(kQuick);
    HideCounter hides;
    toast.installEventFilter(&hides);
    QStringList shown;
    QList<int> widths;
    QObject::connect(&toast, &ToastWidget::messageShown, [&](const QString& text) {
        shown << text;
        widths << toast.width();
    });

    toast.showMesssage("one");
    toast.showMesssage("a somewhat longer second");
    toast.showMesssage("3");
    // Known at once, without waiting for the fades.
    EXPECT_EQ(toast.messageHistory(), (QStringList{"one", "a somewhat longer second", "3"}));
    EXPECT_EQ(shown, QStringList{"one"});
    EXPECT_EQ(toast.pendingCount(), 2);
    EXPECT_TRUE(toast.isVisible());

    ASSERT_TRUE(waitUntil([&] { return !toast.isVisible(); }, 10000));
    EXPECT_EQ(shown, (QStringList{"one", "a somewhat longer second", "3"}));
    EXPECT_EQ(hides.hides, 1);
    // Each message was sized for itself before it showed.
    ASSERT_EQ(widths.size(), 3);
    EXPECT_LT(widths[0], widths[1]);
    EXPECT_GT(widths[1], widths[2]);
    EXPECT_FALSE(toast.isBusy());
    EXPECT_EQ(toast.alpha(), 0);
}

TEST(ToastQueue, EmptyOrNullTextShowsAndQueuesNothing)
{
    auto host = page();
    ToastWidget toast(host.get());
    toast.showMesssage(QString());
    toast.showMesssage("");
    EXPECT_FALSE(toast.isBusy());
    EXPECT_FALSE(toast.isVisible());
    EXPECT_TRUE(toast.messageHistory().isEmpty());
    toast.setTimings(kQuick);
    toast.showMesssage("real");
    toast.showMesssage("");
    EXPECT_EQ(toast.pendingCount(), 0);
}

// The program's own durations: fade-in 300 ms, hold 1500 ms, fade-out 500 ms.
TEST(ToastQueue, OneMessageFadesInHoldsAndFadesOut)
{
    auto host = page();
    ToastWidget toast(host.get());
    QElapsedTimer clock;
    clock.start();
    toast.showMesssage("hello");
    ASSERT_TRUE(waitUntil([&] { return toast.alpha() == 255; }, build_slowdown::scaledMs(5000)));
    EXPECT_GE(clock.elapsed(), 250);
    // Fully opaque black bubble, white text.
    const QImage shot = grabImage(host.get());
    EXPECT_EQ(shot.pixelColor(toast.x() + 3, toast.y() + toast.height() / 2), QColor(0, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return !toast.isVisible(); }, 10000));
    EXPECT_GE(clock.elapsed(), 2200);
}

TEST(ToastQueue, AutoDeleteToastGoesAfterItsLastMessage)
{
    auto host = page();
    auto* toast = new ToastWidget(host.get());
    toast->setTimings(kQuick);
    toast->setAutoDelete(true);
    QPointer<ToastWidget> watch(toast);
    int destroyed = 0;
    QObject::connect(toast, &QObject::destroyed, [&] { ++destroyed; });
    toast->showMesssage("first");
    toast->showMesssage("second");
    EXPECT_TRUE(waitUntil([&] { return watch.isNull(); }, 10000));
    EXPECT_EQ(destroyed, 1);
}

TEST(ToastQueue, FinishedFadesDoNotPileUp)
{
    auto host = page();
    ToastWidget toast(host.get());
    toast.setTimings({10, 10, 10});
    for (int i = 0; i < 8; ++i) {
        toast.showMesssage(QString("message %1").arg(i));
    }
    ASSERT_TRUE(waitUntil([&] { return !toast.isVisible(); }, 10000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_LE(toast.findChildren<QTimeLine*>().size(), 1);
}

TEST(ToastClicks, ClickOnTheBubbleReachesTheButtonBeneath)
{
    auto host = page();
    auto* button = new QPushButton("beneath", host.get());
    button->setObjectName("beneath");
    button->setGeometry(0, 0, 420, 333);
    button->show();
    ToastWidget toast(host.get());
    toast.setTimings(kQuick);
    toast.showMesssage("over the button");
    ASSERT_TRUE(waitUntil([&] { return toast.alpha() == 255; }, build_slowdown::scaledMs(5000)));
    QSignalSpy clicks(button, &QPushButton::clicked);
    const QPoint onBubble = toast.geometry().center();
    ASSERT_EQ(host->childAt(onBubble), button);
    QTest::mouseClick(host->windowHandle(), Qt::LeftButton, {}, onBubble);
    EXPECT_EQ(clicks.size(), 1);
}
