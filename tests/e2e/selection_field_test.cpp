// The selection page's field as a user sees it when the entries are longer
// than the field: each, read off the screen, ends in both dots of its "..".
#include "e2e/support/ClientRoad.h"

#include "foundation/qt_test_app.h"

#include <QImage>

#include <algorithm>
#include <vector>

namespace {

constexpr char kAccount[] = "86-13800000000";
constexpr char kPassword[] = "secret1";

// The field's line on the page: the entry text, from the page's margin to
// its expand icon.
constexpr QRect kFieldLine{40, 141, 318, 25};

// A run of columns of an image that hold ink: how much, and how many rows
// it spans.
struct InkRun {
    int ink = 0; // the sum of each pixel's darkness below white
    int top = -1;
    int bottom = -1;
    int height() const { return bottom - top + 1; }
};

// The runs of ink of an image, left to right.
std::vector<InkRun> inkRuns(const QImage& image)
{
    std::vector<InkRun> runs;
    bool inRun = false;
    for (int x = 0; x < image.width(); ++x) {
        InkRun column;
        for (int y = 0; y < image.height(); ++y) {
            const int darkness = 255 - qGray(image.pixel(x, y));
            if (darkness > 24) {
                column.ink += darkness;
                column.top = column.top < 0 ? y : column.top;
                column.bottom = y;
            }
        }
        if (column.ink == 0) {
            inRun = false;
            continue;
        }
        if (!inRun) {
            runs.push_back(column);
            inRun = true;
            continue;
        }
        InkRun& run = runs.back();
        run.ink += column.ink;
        run.top = std::min(run.top, column.top);
        run.bottom = std::max(run.bottom, column.bottom);
    }
    return runs;
}

// The two dots of an ellipsis: the last two runs of ink on the line, each
// a few rows high where a letter is many, with about as much ink as each
// other. A dot cut off by the field's edge shows as a last run with less
// ink, or not at all.
::testing::AssertionResult endsInBothDots(const QImage& line)
{
    const auto runs = inkRuns(line);
    if (runs.size() < 3) {
        return ::testing::AssertionFailure() << runs.size() << " runs of ink";
    }
    const InkRun& last = runs[runs.size() - 1];
    const InkRun& before = runs[runs.size() - 2];
    const InkRun& letter = runs[runs.size() - 3];
    const bool dots = last.height() * 2 < letter.height() && before.height() * 2 < letter.height();
    if (!dots || last.ink * 4 < before.ink * 3 || before.ink * 4 < last.ink * 3) {
        return ::testing::AssertionFailure()
               << "the line ends in runs of ink " << letter.ink << ", " << before.ink << ", " << last.ink << " over "
               << letter.height() << ", " << before.height() << ", " << last.height() << " rows";
    }
    return ::testing::AssertionSuccess();
}

class SelectionFieldTest : public ClientRoad {};

// Remarks of thin letters, whose ink is far narrower than their advance,
// behind ids of 4 to 8 characters: each entry, chosen in the drop-down,
// shows in the field with both dots.
TEST_F(SelectionFieldTest, ALongEntryEndsInBothDots)
{
    QJsonArray entries;
    QString id = QStringLiteral("K1c1");
    for (int i = 0; i < 5; ++i, id += QChar('1')) {
        entries.append(desktop(id, QString(80, QChar('i')), QStringLiteral("c%1").arg(i), QStringLiteral("s")));
    }
    answerLogin(200, QString(), entries);
    const LoginPage page = signInAs(kAccount, kPassword);
    ASSERT_FALSE(page.window.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return page.geometry().size() == QSize(444, 310); }, kAnswerMs));
    step(QStringLiteral("selection-page"));
    const auto fieldLine = [&] { return screen->grab(kFieldLine.translated(page.geometry().topLeft())); };
    QImage shown;
    ASSERT_TRUE(waitUntil(
        [&] {
            shown = fieldLine();
            return inkRuns(shown).size() >= 3;
        },
        kAnswerMs));
    EXPECT_TRUE(endsInBothDots(shown)) << "entry 0";
    for (int i = 1; i < 5; ++i) {
        page.click(LoginPage::kEntryButton);
        const QPoint row = LoginPage::dropDownRow(i);
        ASSERT_TRUE(waitUntil(
            [&] {
                const QRect geometry = page.geometry();
                const QRect rowLine(geometry.topLeft() + row - QPoint(60, 6), QSize(200, 12));
                return !allPixelsNear(screen->grab(rowLine), Qt::white, 8);
            },
            kAnswerMs));
        step(QStringLiteral("drop-down-%1").arg(i));
        page.click(row);
        const QImage before = shown;
        ASSERT_TRUE(waitUntil(
            [&] {
                shown = fieldLine();
                return shown != before;
            },
            kAnswerMs));
        step(QStringLiteral("entry-%1").arg(i));
        EXPECT_TRUE(endsInBothDots(shown)) << "entry " << i;
    }
}

} // namespace
