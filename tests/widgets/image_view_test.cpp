// ImageView: where the image lands under each scale rule, the four click
// reports and when they come, the press blend and the ripple seen in the
// grabbed pixels, and the label's translation.

#include "widgets/button/ImageView.h"
#include "widgets/support/widget_test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeLine>

#include <memory>
#include <string>
#include <vector>

namespace {

// Makes a solid ARGB32 bitmap in one colour, which is what the placement checks look for in the
// grab.
QImage solid(int w, int h, const QColor& colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Counts a pixel as red only if it is nearly opaque, has red above 200 and has green and blue
// below 80. This rejects the transparent background and half-covered edge pixels.
bool isRed(const QColor& c)
{
    return c.alpha() > 200 && c.red() > 200 && c.green() < 80 && c.blue() < 80;
}

// A window of its own with a translucent background, so that a grab shows
// only what the button paints.
std::unique_ptr<ImageView> newButton()
{
    auto view = std::make_unique<ImageView>();
    view->setAttribute(Qt::WA_TranslucentBackground);
    return view;
}

// Shows the button at a fixed size, and processEvents lets the show and the first layout finish
// before the test grabs or clicks.
std::unique_ptr<ImageView> shownButton(int w, int h)
{
    auto view = newButton();
    view->setFixedSize(w, h);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

// Grabs the widget again on every call, so a read inside waitUntil always sees the latest paint.
QColor pixel(ImageView* view, int x, int y)
{
    return grabImage(view).pixelColor(x, y);
}

// The bound is inclusive: near(197, 195, 2) holds, but near(198, 195, 2) does not.
bool near(int value, int expected, int tolerance)
{
    return std::abs(value - expected) <= tolerance;
}

} // namespace

// One placement case: the button size, the padding, the bitmap size, the rule, and the bounds of
// the red pixels expected in button coordinates.
struct PlacementCase {
    const char* name;
    QSize button;
    QMargins padding; // left, top, right, bottom
    QSize bitmap;
    IMVScaleType rule;
    QRect expected;
};

// Names the case in test listings.
void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class ImageViewPlacement : public ::testing::TestWithParam<PlacementCase> {};

// The bitmap is a temporary made in code, held by the button alone: it must
// draw as well as one the pixmap cache also holds.
TEST_P(ImageViewPlacement, BitmapLandsWhereTheRulePutsIt)
{
    // The size is fixed last, after the padding, the rule and the bitmap, so each case checks a
    // button that only gets its size once everything else is set.
    const PlacementCase& c = GetParam();
    auto view = newButton();
    view->setPadding(c.padding.left(), c.padding.top(), c.padding.right(), c.padding.bottom());
    view->setScaleType(c.rule);
    view->setPixMapSrc(QPixmap::fromImage(solid(c.bitmap.width(), c.bitmap.height(), Qt::red)));
    view->setFixedSize(c.button);
    view->show();
    QCoreApplication::processEvents();
    // boundsWhere gives the rectangle around every red pixel in the grab, and the case name is
    // printed if it differs.
    EXPECT_EQ(boundsWhere(grabImage(view.get()), isRed), c.expected) << c.name;
}

// Case 2: the 10 px paddings leave 16 x 16, so the 32 x 32 bitmap is halved and lands in the same
// place as the unscaled 16 x 16 one. Case 3: centred on the whole 40 x 20 button, the bitmap would
// start at (15, 5), but y is held at the 8 px top padding. Case 4: 40 x 40 scaled to the 40 px
// width overflows the 20 px height and is clipped. Case 5 fills 36 - 4 - 8 = 24 by 36 - 6 - 10 =
// 20. Tests are named by index because the case names contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Rules, ImageViewPlacement,
    ::testing::Values(
        PlacementCase{
            "small bitmap centred unscaled", {36, 36}, {10, 10, 10, 10}, {16, 16}, ScaleCenter, {10, 10, 16, 16}},
        PlacementCase{"large bitmap fitted between paddings",
                      {36, 36},
                      {10, 10, 10, 10},
                      {32, 32},
                      ScaleCenter,
                      {10, 10, 16, 16}},
        PlacementCase{
            "centre held below the top padding", {40, 20}, {0, 8, 0, 0}, {10, 10}, ScaleCenter, {15, 8, 10, 10}},
        PlacementCase{"fit width overflows, clipped to the widget",
                      {40, 20},
                      {0, 0, 0, 0},
                      {40, 40},
                      ScaleFitWidth,
                      {0, 0, 40, 20}},
        // The origin is truncated in image units: 4 x 16 / 24 = 2.67 -> 2,
        // which is 3 px on the button (and 6 x 0.8 = 4.8 -> 4, 5 px).
        PlacementCase{
            "fit xy fills the area between paddings", {36, 36}, {4, 6, 8, 10}, {16, 16}, ScaleFitXY, {3, 5, 24, 20}}),
    [](const auto& info) { return std::to_string(info.index); });

// Writes a 24-unit SVG that is red over its whole view box, so every pixel the icon covers counts
// as red.
TEST(ImageView, SvgIconIsReducedIntoTheAreaBetweenThePaddings)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("square.svg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
               R"(<rect x="0" y="0" width="24" height="24" fill="#ff0000"/></svg>)");
    file.close();

    auto view = shownButton(30, 30);
    view->setPadding(8, 8, 8, 8);
    view->setSvgPixMapSrc(path, 30, 30);
    const QRect bounds = boundsWhere(grabImage(view.get()), isRed);
    // 60 x 60 reduced into 14 x 14 at (8, 8); smoothing may tint one more
    // pixel at the edges.
    EXPECT_TRUE(QRect(7, 7, 16, 16).contains(bounds)) << bounds.x() << "," << bounds.y() << " " << bounds.width();
    // The inner 12 x 12 from (9, 9) must be entirely red, so the icon fills the 14 x 14 to within
    // one pixel on each edge.
    EXPECT_TRUE(bounds.contains(QRect(9, 9, 12, 12)));
}

TEST(ImageView, SvgSetAfterABitmapSurvivesAResize)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("blue.svg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4" fill="#0000ff"/></svg>)");
    file.close();
    // The bitmap is red and the later SVG is blue. After the resize to 40 x 40 no red may show and
    // some blue must, so the SVG replaces the bitmap and survives the new layout.
    auto view = shownButton(30, 30);
    view->setPixMapSrc(QPixmap::fromImage(solid(10, 10, Qt::red)));
    view->setSvgPixMapSrc(path, 10, 10);
    view->setFixedSize(40, 40);
    QCoreApplication::processEvents();
    EXPECT_TRUE(boundsWhere(grabImage(view.get()), isRed).isEmpty());
    EXPECT_FALSE(boundsWhere(grabImage(view.get()), [](const QColor& c) {
                     return c.blue() > 200 && c.alpha() > 200;
                 }).isEmpty());
}

TEST(ImageView, NoRoomBetweenThePaddingsDrawsNoImage)
{
    auto view = shownButton(20, 20);
    // The paddings take 10 + 12 = 22 px from a 20 px side, leaving no room for the image. At 0 x 0
    // the grab may be a null image, and either outcome passes.
    view->setPadding(10, 10, 12, 12);
    view->setPixMapSrc(QPixmap::fromImage(solid(8, 8, Qt::red)));
    EXPECT_TRUE(boundsWhere(grabImage(view.get()), isRed).isEmpty());
    view->setFixedSize(0, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(grabImage(view.get()).isNull() || boundsWhere(grabImage(view.get()), isRed).isEmpty());
}

namespace {

// A global, because setClickListener takes a plain function pointer that cannot capture. Each
// ClickRecorder points it at its own log and clears it when destroyed, so only one recorder may
// exist at a time.
std::vector<std::string>* g_clickLog = nullptr;

void logFunctionPointer(ImageView*, QMouseEvent*)
{
    g_clickLog->push_back("function pointer");
}

// The listener form of a click report appends to a log it only references, so the log must outlive
// the listener.
class LoggingListener : public ImageClickListener {
public:
    explicit LoggingListener(std::vector<std::string>& log) : log_(log) {}
    void onClick(ImageView*, QMouseEvent*) override { log_.push_back("listener"); }

private:
    std::vector<std::string>& log_;
};

struct ClickRecorder {
    std::vector<std::string> log;
    // Declared after log, so the log is built before the listener binds to it and is destroyed
    // after it.
    LoggingListener listener{log};

    // Registers all four click routes, each appending its own name, so the log shows which routes
    // fired and in what order. The lambdas capture this, so the recorder must stay where it was
    // built.
    explicit ClickRecorder(ImageView* view)
    {
        g_clickLog = &log;
        view->setClickListener(&logFunctionPointer);
        QObject::connect(view, &ImageView::clicked, [this] { log.push_back("signal"); });
        view->setOnClickListener(&listener);
        view->setOnClickFunListener([this](const ImageView*, const QMouseEvent*) { log.push_back("function"); });
    }
    ~ClickRecorder() { g_clickLog = nullptr; }
};

} // namespace

TEST(ImageViewClicks, ReleaseInsideReportsFourWaysInOrder)
{
    auto view = shownButton(36, 36);
    ClickRecorder recorder(view.get());
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(18, 18));
    // The press alone reports nothing; every report comes at the release.
    EXPECT_TRUE(recorder.log.empty());
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(18, 18));
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"function pointer", "signal", "listener", "function"}));
}

TEST(ImageViewClicks, ReleaseOnTheLeftOrTopEdgeOrOutsideReportsNothing)
{
    // The left and top edges (x or y 0), the right and bottom edges (36, one past the last pixel
    // 35) and points outside the button all report nothing; only (1, 1) is inside, where all four
    // routes report.
    const QPoint releases[] = {{0, 18}, {18, 0}, {36, 18}, {18, 36}, {-4, 18}, {60, 60}, {1, 1}};
    for (const QPoint& at : releases) {
        auto view = shownButton(36, 36);
        ClickRecorder recorder(view.get());
        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(18, 18));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, at);
        const bool inside = at == QPoint(1, 1);
        EXPECT_EQ(recorder.log.size(), inside ? 4u : 0u) << at.x() << "," << at.y();
    }
}

TEST(ImageViewClicks, ReleaseOutsideStillEndsTheBlendAndTheRipple)
{
    auto view = shownButton(200, 40);
    const QColor background(0, 0, 255, 100);
    view->setBackgroudColor(background);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(20, 20));
    // The press must visibly change the pixel under it before the release is sent far outside, at
    // x 250. Both the press point and the far corner (190, 35) must then return to the background.
    ASSERT_TRUE(waitUntil([&] { return pixel(view.get(), 20, 20) != background; }, build_slowdown::scaledMs(2000)));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(250, 20));
    EXPECT_TRUE(waitUntil(
        [&] { return pixel(view.get(), 20, 20) == background && pixel(view.get(), 190, 35) == background; }, 2000));
}

// With clicking turned off, the press shows no blend after 250 ms and no click route reports, but
// mouseEvent still sends code 1 on the press and 3 on the release.
TEST(ImageViewClicks, UnclickableButtonOnlyReportsPointerCodes)
{
    auto view = shownButton(100, 40);
    const QColor background(0, 0, 255, 100);
    view->setBackgroudColor(background);
    view->setClickable(false);
    ClickRecorder recorder(view.get());
    QSignalSpy codes(view.get(), &ImageView::mouseEvent);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(50, 20));
    spinFor(250);
    EXPECT_EQ(pixel(view.get(), 50, 20), background);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_TRUE(recorder.log.empty());
    ASSERT_EQ(codes.size(), 2);
    EXPECT_EQ(codes[0][0].toInt(), 1);
    EXPECT_EQ(codes[1][0].toInt(), 3);
}

TEST(ImageViewClicks, PointerCodesForEnterMoveAndLeave)
{
    auto view = shownButton(100, 40);
    QSignalSpy codes(view.get(), &ImageView::mouseEvent);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(view.get(), &enter);
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.get(), &move);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view.get(), &leave);
    // Enter, move and leave give codes 0, 2 and -1, in that order.
    ASSERT_EQ(codes.size(), 3);
    EXPECT_EQ(codes[0][0].toInt(), 0);
    EXPECT_EQ(codes[1][0].toInt(), 2);
    EXPECT_EQ(codes[2][0].toInt(), -1);
}

TEST(ImageViewClicks, ButtonDeletedByItsClickSignalStopsReporting)
{
    // The button is released from its unique_ptr because the clicked slot deletes it. The QPointer
    // confirms the deletion, and the function listener, which reports after the signal, must not
    // run on the deleted button.
    auto* view = newButton().release();
    view->setFixedSize(36, 36);
    view->show();
    bool functionCalled = false;
    view->setOnClickFunListener([&](const ImageView*, const QMouseEvent*) { functionCalled = true; });
    QObject::connect(view, &ImageView::clicked, [view] { delete view; });
    QPointer<ImageView> watch(view);
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(18, 18));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(18, 18));
    EXPECT_TRUE(watch.isNull());
    EXPECT_FALSE(functionCalled);
}

// Far from the press point, so the ripple does not reach the pixel read.
TEST(ImageViewLook, TranslucentBackgroundBlendsToAlpha195AndBack)
{
    auto view = shownButton(200, 40);
    view->setBackgroudColor(QColor(0, 0, 255, 100));
    // Pressing at (3, 3) and reading near the opposite corner at (195, 36) keeps the ripple out of
    // the reading; alpha 100 must rise to within 2 of 195 and then return to exactly 100.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(
        waitUntil([&] { return near(pixel(view.get(), 195, 36).alpha(), 195, 2); }, build_slowdown::scaledMs(2000)));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(waitUntil([&] { return pixel(view.get(), 195, 36) == QColor(0, 0, 255, 100); },
                          build_slowdown::scaledMs(2000)));
}

TEST(ImageViewLook, ClickColourIsTheBlendTarget)
{
    auto view = shownButton(200, 40);
    view->setBackgroudColor(QColor(0, 0, 255));
    view->setClickColor(QColor(255, 0, 0));
    // With a click colour set, the blend ends at exactly that red and returns to exactly the blue
    // background after the release.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(
        waitUntil([&] { return pixel(view.get(), 195, 36) == QColor(255, 0, 0); }, build_slowdown::scaledMs(2000)));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(
        waitUntil([&] { return pixel(view.get(), 195, 36) == QColor(0, 0, 255); }, build_slowdown::scaledMs(2000)));
}

TEST(ImageViewLook, OpaqueBackgroundWithoutClickColourShowsOnlyTheRipple)
{
    auto view = shownButton(200, 40);
    const QColor background(0, 0, 255);
    view->setBackgroudColor(background);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_TRUE(waitUntil([&] { return pixel(view.get(), 100, 20) != background; }, 2000)); // the ripple
    // After another 200 ms the far corner is still exactly the background, so an opaque background
    // without a click colour gets no blend, only the ripple at the press point.
    spinFor(200);
    EXPECT_EQ(pixel(view.get(), 195, 36), background);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_TRUE(waitUntil([&] { return pixel(view.get(), 100, 20) == background; }, build_slowdown::scaledMs(2000)));
}

TEST(ImageViewLook, NewBackgroundShowsAfterAPress)
{
    auto view = shownButton(100, 40);
    view->setBackgroudColor(QColor(0, 0, 255));
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(50, 20));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(50, 20));
    // Set while the release blend runs, and again once it is over.
    view->setBackgroudColor(QColor(0, 255, 0));
    EXPECT_TRUE(
        waitUntil([&] { return pixel(view.get(), 95, 35) == QColor(0, 255, 0); }, build_slowdown::scaledMs(2000)));
    spinFor(300);
    view->setBackgroudColor(QColor(255, 0, 0));
    // Checked with no wait, so once the blend has ended a new background must show at the very
    // next grab.
    EXPECT_EQ(pixel(view.get(), 95, 35), QColor(255, 0, 0));
}

namespace {

// On a button with no background, a ripple pixel reads exactly (0, 0, 0, 15).
bool rippleAt(ImageView* view, int x, int y)
{
    const QColor c = pixel(view, x, y);
    return c.alpha() == 15 && c.red() == 0 && c.green() == 0 && c.blue() == 0;
}

// A fully transparent pixel shows neither a ripple nor a background.
bool clearAt(ImageView* view, int x, int y)
{
    return pixel(view, x, y).alpha() == 0;
}

} // namespace

TEST(ImageViewRipple, ShowsWhilePressedAndHurriesAwayAfterTheRelease)
{
    auto view = shownButton(100, 40);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_TRUE(waitUntil([&] { return rippleAt(view.get(), 50, 20); }, build_slowdown::scaledMs(2000)));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(50, 20));
    // Without the hurry the ripple would run its 1.5 s to the end.
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    // The wait allows 3 s so that a slow clear fails on the 900 ms check below rather than on the
    // wait.
    EXPECT_TRUE(waitUntil([&] { return clearAt(view.get(), 50, 20); }, 3000));
    EXPECT_LT(sinceRelease.elapsed(), 900);
}

TEST(ImageViewRipple, SecondPressWhileRunningStartsNoNewRipple)
{
    auto view = shownButton(100, 40);
    // This press and release start the first ripple and hurry it, and the second press arrives
    // while that ripple is still running.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(5, 20));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(5, 20));
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(95, 20));
    // The hurried first ripple ends at full size with the pointer off the
    // button (no Enter was sent); a restarted one would grow from (95, 20).
    spinFor(400);
    EXPECT_TRUE(clearAt(view.get(), 95, 20));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(95, 20));
}

TEST(ImageViewRipple, LongHoldOverTheButtonKeepsTheFullRippleUntilTheRelease)
{
    auto view = shownButton(60, 30);
    QEvent enter(QEvent::Enter);
    // Enter first, so the pointer counts as over the button. The hold of 1900 ms outlasts the
    // ripple, and corner pixel (2, 2) shows that it has reached full size and stays until the
    // release; it must then clear within 1 s.
    QCoreApplication::sendEvent(view.get(), &enter);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(30, 15));
    spinFor(1900);
    EXPECT_TRUE(rippleAt(view.get(), 2, 2));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(30, 15));
    EXPECT_TRUE(waitUntil([&] { return clearAt(view.get(), 2, 2); }, build_slowdown::scaledMs(1000)));
}

// With a background the ripple used to be cleared only by one of its own
// frames, and after a long press none comes.
TEST(ImageViewRipple, LongHoldWithBackgroundEndsTheRippleAtTheRelease)
{
    auto view = shownButton(60, 30);
    const QColor background(0, 0, 255);
    view->setBackgroudColor(background);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(view.get(), &enter);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(30, 15));
    spinFor(1900);
    // With blue underneath, the ripple shows as a press-point pixel that differs from the
    // background.
    EXPECT_NE(pixel(view.get(), 30, 15), background);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(30, 15));
    EXPECT_TRUE(waitUntil([&] { return pixel(view.get(), 30, 15) == background; }, build_slowdown::scaledMs(1000)));
}

TEST(ImageViewRipple, ButtonCollapsedBeforeTheReleaseEndsTheRipple)
{
    auto view = shownButton(60, 30);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(30, 15));
    ASSERT_TRUE(waitUntil([&] { return rippleAt(view.get(), 30, 15); }, build_slowdown::scaledMs(2000)));
    // The button is collapsed to 0 x 0 while still pressed, so the release falls outside it. Once
    // the size is restored, no ripple may remain at the press point.
    view->setFixedSize(0, 0);
    QCoreApplication::processEvents();
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(30, 15));
    view->setFixedSize(60, 30);
    QCoreApplication::processEvents();
    EXPECT_TRUE(waitUntil([&] { return clearAt(view.get(), 30, 15); }, build_slowdown::scaledMs(1000)));
}

TEST(ImageViewRipple, ReplacedTimeLinesDoNotPileUp)
{
    auto view = shownButton(60, 30);
    view->setBackgroudColor(QColor(0, 0, 255, 100));
    for (int i = 0; i < 30; ++i) {
        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(30, 15));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(30, 15));
        spinFor(5);
        // Runs the pending deferred deletions so that any time line queued with deleteLater is
        // gone before the count. After 30 press-release rounds, at most three time lines may
        // remain as children.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_LE(view->findChildren<QTimeLine*>().size(), 3);
}

TEST(ImageViewLabel, KeyedLabelFollowsTheTranslatorAndPlainLabelStays)
{
    auto keyed = shownButton(100, 40);
    auto plain = shownButton(100, 40);
    keyed->setLabelFromTrKey("login");
    plain->setLabel("plain", "");
    EXPECT_EQ(keyed->label(), QString("login"));

    // The translator marks each translation with "T:". The keyed label follows it when it is
    // installed and removed, while the label set with an empty key keeps its plain text.
    MarkingTranslator translator;
    installTranslatorAndWait(&translator);
    EXPECT_EQ(keyed->label(), QString("T:login"));
    EXPECT_EQ(plain->label(), QString("plain"));
    removeTranslatorAndWait(&translator);
    EXPECT_EQ(keyed->label(), QString("login"));
}

TEST(ImageViewLabel, LabelIsPaintedInTheFontColourAndNullTextIsEmpty)
{
    auto view = shownButton(100, 40);
    view->setFontColor(Qt::red);
    // "WWW" draws wide glyphs that give plenty of red pixels. A null QString is stored as an
    // empty, non-null label, and after it nothing red is painted.
    view->setLabel("WWW", "");
    EXPECT_FALSE(boundsWhere(grabImage(view.get()), isRed).isEmpty());
    view->setLabel(QString(), "");
    EXPECT_TRUE(view->label().isEmpty());
    EXPECT_FALSE(view->label().isNull());
    EXPECT_TRUE(boundsWhere(grabImage(view.get()), isRed).isEmpty());
}
