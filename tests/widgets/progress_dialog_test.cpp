// The progress overlay: a second show changes only the label, the dark box
// is centred over any parent, a parentless dialog is the bare box in a
// frameless window, a double dismiss deletes once, the dim stops at 30 and
// the arc keeps turning until the dismissal.

#include "build_slowdown.h"
#include "widgets/support/widget_test_support.h"
#include "widgets/dialog/ProgressDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QRect>
#include <QTimeLine>

#include <set>


namespace {

// The bounding box of the box's own pixels: dark and nearly opaque, unlike
// the dim layer (alpha 30 at most) and the ring and label (light grey).
QRect darkBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() >= 200 && c.red() < 40) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

int timeLineCount(const QObject& dialog)
{
    return dialog.findChildren<QTimeLine*>().size();
}

} // namespace

TEST(ProgressDialog, ASecondShowOnlyChangesTheLabel)
{
    QWidget page;
    page.resize(400, 300);
    QPointer<ProgressDialog> dialog = new ProgressDialog(&page);
    EXPECT_FALSE(dialog->isVisibleTo(&page));
    dialog->showDialog(QStringLiteral("登录中.."));
    EXPECT_TRUE(dialog->isVisibleTo(&page));
    ASSERT_EQ(timeLineCount(*dialog), 2);
    const QList<QTimeLine*> first = dialog->findChildren<QTimeLine*>();

    dialog->showDialog(QStringLiteral("进入中.."));
    EXPECT_EQ(dialog->label(), QStringLiteral("进入中.."));
    EXPECT_EQ(dialog->findChildren<QTimeLine*>(), first);
    for (QTimeLine* line : first) {
        EXPECT_EQ(line->state(), QTimeLine::Running);
    }
    dialog->dismiss();
}

TEST(ProgressDialog, TheBoxIsCentredOverAnyParent)
{
    const QSize parents[] = {{400, 300}, {353, 500}, {701, 257}, {101, 102}, {100, 101}};
    for (const QSize& size : parents) {
        QWidget page;
        page.resize(size);
        QPointer<ProgressDialog> dialog = new ProgressDialog(&page);
        EXPECT_EQ(dialog->size(), size);
        EXPECT_EQ(dialog->pos(), QPoint(0, 0));
        dialog->showDialog(QStringLiteral("进入账套中.."));
        const QRect box = darkBox(dialog->grab().toImage());
        EXPECT_EQ(box, QRect((size.width() - 100) / 2, (size.height() - 101) / 2, 100, 101))
            << size.width() << "x" << size.height();
        dialog->dismiss();
    }
}

TEST(ProgressDialog, WithoutAParentItIsTheBareBoxInAFramelessWindow)
{
    QPointer<ProgressDialog> dialog = new ProgressDialog(nullptr);
    dialog->windowMode();
    EXPECT_EQ(dialog->size(), QSize(100, 101));
    EXPECT_EQ(dialog->getDialogSize(), QSize(100, 101));
    EXPECT_TRUE(dialog->isWindow());
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    dialog->move(200, 150);
    dialog->showDialog(QStringLiteral("进入中.."));
    ASSERT_TRUE(waitUntil([&] { return dialog->maskAlpha() == 30; }));

    const QImage image = dialog->grab().toImage();
    EXPECT_EQ(darkBox(image), QRect(0, 0, 100, 101));
    // The box's own black at alpha 210, beside the ring.
    EXPECT_EQ(image.pixelColor(10, 50), QColor(0, 0, 0, 210));
    // No dim layer: the rounded-off corners stay fully transparent.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(99, 100).alpha(), 0);
    dialog->dismiss();
}

TEST(ProgressDialog, DismissTwiceClosesDetachesAndDeletesOnce)
{
    QWidget page;
    page.resize(300, 200);
    QPointer<ProgressDialog> dialog = new ProgressDialog(&page);
    int deletions = 0;
    QObject::connect(dialog.data(), &QObject::destroyed, [&] { ++deletions; });
    dialog->showDialog(QStringLiteral("登录中.."));
    const QList<QTimeLine*> lines = dialog->findChildren<QTimeLine*>();

    dialog->dismiss();
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    EXPECT_FALSE(dialog->isVisible());
    for (QTimeLine* line : lines) {
        EXPECT_EQ(line->state(), QTimeLine::NotRunning);
    }
    dialog->dismiss();
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    spinFor(50);
    EXPECT_EQ(deletions, 1);
    EXPECT_TRUE(page.findChildren<ProgressDialog*>().isEmpty());
}

TEST(ProgressDialog, TheDimFadesInToThirtyAndNeverBeyond)
{
    QWidget page;
    page.resize(300, 200);
    QPointer<ProgressDialog> dialog = new ProgressDialog(&page);
    dialog->showDialog(QStringLiteral("登录中.."));
    int highest = 0;
    QElapsedTimer clock;
    clock.start();
    // At least the fade's length, and on a loaded machine until it got there.
    while (clock.elapsed() < 600 || (highest < 30 && clock.elapsed() < build_slowdown::scaledMs(3000))) {
        QCoreApplication::processEvents();
        // A corner of the page, far from the box: only the dim layer.
        const int painted = dialog->grab(QRect(2, 2, 1, 1)).toImage().pixelColor(0, 0).alpha();
        EXPECT_EQ(painted, dialog->maskAlpha());
        highest = std::max(highest, painted);
        QThread::msleep(10);
    }
    EXPECT_EQ(highest, 30);
    EXPECT_EQ(dialog->maskAlpha(), 30);
    dialog->dismiss();
}

TEST(ProgressDialog, TheArcKeepsTurningPastOneLoop)
{
    QWidget page;
    page.resize(300, 200);
    QPointer<ProgressDialog> dialog = new ProgressDialog(&page);
    dialog->showDialog(QStringLiteral("登录中.."));
    std::set<int> angles;
    QElapsedTimer clock;
    clock.start();
    // Well past one 1260-ms loop: the spinner repeats and does not stop.
    while (clock.elapsed() < 1800) {
        QCoreApplication::processEvents();
        const int angle = dialog->arcStart();
        EXPECT_GE(angle, -4510);
        EXPECT_LE(angle, 1250);
        angles.insert(angle);
        QThread::msleep(5);
    }
    EXPECT_GT(angles.size(), 5u);
    QTimeLine* spinner = nullptr;
    for (QTimeLine* line : dialog->findChildren<QTimeLine*>()) {
        if (line->loopCount() == 0) {
            spinner = line;
        }
    }
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->state(), QTimeLine::Running);
    EXPECT_EQ(spinner->duration(), 1260);
    EXPECT_EQ(spinner->endFrame() - spinner->startFrame(), 360 * 16);

    // The painted arc follows the angle: the ring's pixels change between frames.
    const QImage before = dialog->grab().toImage();
    const int angle = dialog->arcStart();
    ASSERT_TRUE(waitUntil([&] { return dialog->arcStart() != angle; }));
    EXPECT_NE(dialog->grab().toImage(), before);
    dialog->dismiss();
}
