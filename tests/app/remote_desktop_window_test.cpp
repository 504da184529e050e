// The session window: frames painted stretched, input in frame pixels, the
// connecting overlay, the retry dialog, the caret box and the notice.

#include "app/session/PlateToClosePage.h"
#include "app/session/RemoteDesktopWindow.h"
#include "app/session/RemoteDesktopWindowListener.h"
#include "foundation/qt_test_app.h"
#include "support/test_frame_access.h"
#include "widgets/window/DragEvent.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// Drives a RemoteDesktopWindow through Qt events and frame hand-overs, then checks what reaches a
// recording listener and what gets painted. The fixture builds one window per test, makes a
// RecordingController its manager and binds it to a frame handle of a TestFrameAccess. showFrame
// makes a buffer under that handle, hands it over with setImageData and grabs the painted result.
// The mouse, wheel and key helpers send their events synchronously, so each listener call is
// recorded before the helper returns. Tests that depend on timers, threads or deferred paints poll
// with waitUntil or spinFor rather than expecting an immediate paint.
QEV_TEST_QT_APPLICATION(QApplication);

namespace {

// Turns each listener callback into one readable string in calls, so a test can compare the whole
// sequence, order included, with a single vector.
class RecordingController : public RemoteDesktopWindowListener {
public:
    void mouseMoveEvent(int x, int y) override { calls.push_back("move " + xy(x, y)); }
    void mouseLeftPresssEvent(int x, int y) override { calls.push_back("left press " + xy(x, y)); }
    void mouseLeftReleaseEvent(int x, int y) override { calls.push_back("left release " + xy(x, y)); }
    void mouseRightPresssEvent(int x, int y) override { calls.push_back("right press " + xy(x, y)); }
    void mouseRightReleaseEvent(int x, int y) override { calls.push_back("right release " + xy(x, y)); }
    // The delta arrives unsigned; casting it back to int brings a negative turn back to its sign,
    // as the expected "wheel -120" in the wheel test shows.
    int mouseScrollEvent(unsigned delta, unsigned x, unsigned y) override
    {
        calls.push_back("wheel " + std::to_string(static_cast<int>(delta)) + " at " +
                        xy(static_cast<int>(x), static_cast<int>(y)));
        return 1;
    }
    void keyPressedEvent(QKeyEvent* event) override { calls.push_back("key press " + std::to_string(event->key())); }
    void keyReleaseEvent(QKeyEvent* event) override { calls.push_back("key release " + std::to_string(event->key())); }
    void keyboardLost() override { calls.push_back("keyboard lost"); }
    void textChanged(const std::vector<unsigned short>&, const std::string& utf8) override
    {
        calls.push_back("text " + utf8);
    }
    void showMenu(int, int) override { calls.push_back("menu"); }
    // Records nothing, so no test here can observe this callback.
    void closeAllConver() override {}
    void windowClosed() override { calls.push_back("closed"); }
    void tryConnectAgain() override { calls.push_back("reconnect"); }

    // Filled in the order the window calls back; tests read it after their synchronous sends.
    std::vector<std::string> calls;

private:
    static std::string xy(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
};

// Frames are made and forgotten per handle, so this value ties the fixture's window to its
// buffers; tests use kHandle + 1 to stand for the following connection.
constexpr int64_t kHandle = 7;

class RemoteDesktopWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window reads its buffers through frames, which is declared before window and
        // outlives it because TearDown deletes the window first.
        window = new RemoteDesktopWindow(nullptr, frames);
        window->setManager(&controller);
        // Without this handle the buffers made under kHandle would not be the ones the window
        // follows, as the replaced-buffer test shows.
        window->setFrameHandle(kHandle);
    }
    void TearDown() override { delete window; }

    // A frame of the connection, handed over as a redraw does, then painted.
    unsigned char* showFrame(QSize windowSize, QSize frameSize, QColor colour = Qt::blue)
    {
        // Resizing first means the scale set by the hand-over is window size over frame size, e.g.
        // 1920 / 1280 = 1.5.
        window->resize(windowSize);
        unsigned char* buffer = frames.makeFrame(kHandle, frameSize.width(), frameSize.height(), colour);
        window->setImageData(frameSize.width(), frameSize.height(), 4, buffer);
        // grab() paints the window off screen, so the result can be checked without showing it.
        painted = window->grab().toImage();
        return buffer;
    }

    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::NoButton)
    {
        // Button and buttons are both set to the one button; a middle-button press built this way
        // still reaches the window, which is how the first test shows it is dropped.
        QMouseEvent event(type, pos, window->mapToGlobal(pos.toPoint()), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }
    void wheel(int delta)
    {
        // The event position is fixed at 10,10, yet the wheel test expects -1,-1, so the window
        // does not take the wheel position from the event.
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &event);
    }
    void key(QEvent::Type type, int qtKey)
    {
        QKeyEvent event(type, qtKey, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }
    // Searches every push button under the window and returns the first visible one with this
    // text, or nullptr; tests poll on it because the dialog's buttons appear only after the show
    // call returns.
    QPushButton* dialogButton(const QString& text) const
    {
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (button->text() == text && button->isVisibleTo(window)) {
                return button;
            }
        }
        return nullptr;
    }
    QStringList dialogButtons() const
    {
        QStringList texts;
        // Looks only inside the child named retryDialog and keeps visible buttons in child order,
        // which is why the expected lists put cancel before reconnect.
        for (QPushButton* button : window->findChild<QWidget*>("retryDialog")->findChildren<QPushButton*>()) {
            if (button->parent() != nullptr && button->isVisibleTo(window)) {
                texts << button->text();
            }
        }
        return texts;
    }

    TestFrameAccess frames;
    RecordingController controller;
    RemoteDesktopWindow* window = nullptr;
    // The image of the last showFrame grab, read by the pixel checks.
    QImage painted;
};

TEST_F(RemoteDesktopWindowTest, AFrameIsStretchedToTheWindowAndPositionsMapBackToFramePixels)
{
    // Scale 1.5 both ways: 300,151 maps to 200,100 because 151 / 1.5 = 100.67 is cut down, not
    // rounded; 30,15 maps to 20,10.
    showFrame({1920, 1080}, {1280, 720});
    EXPECT_DOUBLE_EQ(window->scale().x, 1.5);
    EXPECT_DOUBLE_EQ(window->scale().y, 1.5);
    EXPECT_EQ(painted.pixelColor(1919, 1079), QColor(Qt::blue)) << "the frame covers the window";
    mouse(QEvent::MouseMove, {300, 151});
    mouse(QEvent::MouseButtonPress, {300, 151}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {300, 151}, Qt::LeftButton);
    mouse(QEvent::MouseButtonPress, {30, 15}, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, {30, 15}, Qt::RightButton);
    // A middle-button press is sent but expected produces no call, so only the left and right
    // buttons are forwarded.
    mouse(QEvent::MouseButtonPress, {30, 15}, Qt::MiddleButton);
    const std::vector<std::string> expected{"move 200,100", "left press 200,100", "left release 200,100",
                                            "right press 20,10", "right release 20,10"};
    EXPECT_EQ(controller.calls, expected);
}

TEST_F(RemoteDesktopWindowTest, AWideFrameInASquareWindowIsSqueezedHorizontallyOnly)
{
    // Each axis is scaled on its own: 1000 / 2000 = 0.5 across and 1000 / 1000 = 1 down, so
    // 500,500 maps to 1000,500.
    showFrame({1000, 1000}, {2000, 1000});
    EXPECT_DOUBLE_EQ(window->scale().x, 0.5);
    EXPECT_DOUBLE_EQ(window->scale().y, 1.0);
    mouse(QEvent::MouseMove, {500, 500});
    EXPECT_EQ(controller.calls, std::vector<std::string>{"move 1000,500"});
}

TEST_F(RemoteDesktopWindowTest, PositionsOutsideTheWindowAreKeptOnTheFrame)
{
    showFrame({1920, 1080}, {1280, 720});
    // -3,-20 clamps to 0,0; 2500,1500 maps to 1666,1000 and clamps to the last pixel, 1279,719.
    mouse(QEvent::MouseMove, {-3, -20});
    mouse(QEvent::MouseMove, {2500, 1500});
    const std::vector<std::string> expected{"move 0,0", "move 1279,719"};
    EXPECT_EQ(controller.calls, expected);
}

TEST_F(RemoteDesktopWindowTest, NoPointerInputIsSentBeforeTheFirstFrameWasPainted)
{
    window->resize(800, 600);
    // Grabbed without any hand-over, so the window paints its white background.
    painted = window->grab().toImage();
    EXPECT_EQ(painted.pixelColor(400, 300), QColor(Qt::white)) << "no frame: a white window";
    mouse(QEvent::MouseMove, {300, 151});
    mouse(QEvent::MouseButtonPress, {300, 151}, Qt::LeftButton);
    wheel(120);
    EXPECT_TRUE(controller.calls.empty());
    // The scale stays invalid until a frame is painted, and pointer input is held back while it
    // is.
    EXPECT_FALSE(window->scale().isValid());
}

// A user typing into a session whose first frame is still on its way.
TEST_F(RemoteDesktopWindowTest, KeysReachTheControllerBeforeTheFirstFrame)
{
    window->resize(800, 600);
    key(QEvent::KeyPress, Qt::Key_A);
    key(QEvent::KeyRelease, Qt::Key_A);
    const std::vector<std::string> expected{"key press " + std::to_string(Qt::Key_A),
                                            "key release " + std::to_string(Qt::Key_A)};
    EXPECT_EQ(controller.calls, expected);
    // With no manager the key event is dropped, so the recorder stays at two calls.
    window->setManager(nullptr);
    key(QEvent::KeyPress, Qt::Key_B);
    EXPECT_EQ(controller.calls.size(), 2u) << "without a controller nothing goes";
}

// Qt caches the pixmaps it makes of an icon under that icon's key: a fresh
// icon for every session window would leave a new set in the cache for
// every session of a long day.
TEST_F(RemoteDesktopWindowTest, EverySessionWindowShowsTheOneSharedIconOfItsFile)
{
    // A second window with no manager, only to compare icon cache keys.
    RemoteDesktopWindow next(nullptr, frames);
    window->setWindowIconStd(":/images/icon_lauch.png");
    next.setWindowIconStd(":/images/icon_lauch.png");
    ASSERT_FALSE(window->windowIcon().isNull());
    // Equal cache keys show both windows hold the same QIcon for the file rather than two icons of
    // equal content.
    EXPECT_EQ(window->windowIcon().cacheKey(), next.windowIcon().cacheKey());
}

// What a drag listener hears: every move, press and release, shifted by the
// offset, frame or no frame.
class RecordingDrag : public DragEvent {
public:
    void mouseMoveEvent(QMouseEvent* event) override { record("move", event); }
    void mousePressEvent(QMouseEvent* event) override { record("press", event); }
    void mouseReleaseEvent(QMouseEvent* event) override { record("release", event); }
    void leaveEvent(QEvent*) override {}
    void mouseDoubleClickEvent(QMouseEvent*) override {}
    // Always allows moving; getMovedPoint returns nullptr because these tests never read a moved
    // point.
    bool canMove() override { return true; }
    QPoint* getMovedPoint() override { return nullptr; }
    std::vector<std::string> calls;

private:
    void record(const char* what, QMouseEvent* event)
    {
        // Records the event's own coordinates, so any offset the window applies shows in the
        // string.
        calls.push_back(std::string(what) + " " + std::to_string(event->x()) + "," + std::to_string(event->y()));
    }
};

TEST_F(RemoteDesktopWindowTest, ADragListenerHearsTheMouseShiftedByItsOffset)
{
    window->resize(800, 600);
    RecordingDrag drag;
    window->setDragEvent(&drag);
    // Sent before an offset is set, so it is reported unshifted at 10,20.
    mouse(QEvent::MouseMove, {10, 20});
    QPoint offset(5, -5);
    window->setDragEventOffset(&offset);
    // With offset 5,-5 the press at 10,20 reaches the listener at 15,15.
    mouse(QEvent::MouseButtonPress, {10, 20}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {10, 20}, Qt::LeftButton);
    const std::vector<std::string> expected{"move 10,20", "press 15,15", "release 15,15"};
    EXPECT_EQ(drag.calls, expected);
    // No frame was painted, so the drag listener hears the mouse while the controller hears
    // nothing.
    EXPECT_TRUE(controller.calls.empty()) << "the host still waits for a frame";
    window->setDragEvent(nullptr);
    // After setDragEvent(nullptr) the move reaches nobody, leaving the listener at its three
    // calls.
    mouse(QEvent::MouseMove, {10, 20});
    EXPECT_EQ(drag.calls.size(), 3u);
}

TEST_F(RemoteDesktopWindowTest, WheelTurnsGoAtTheLastPointerWithTheirRotationCut)
{
    showFrame({800, 600}, {800, 600});
    // No move was sent, so every turn is reported at -1,-1; 360 and -720 are cut to 255 and -255,
    // while 120 and -120 pass unchanged.
    wheel(120);
    wheel(-120);
    wheel(360);
    wheel(-720);
    const std::vector<std::string> expected{"wheel 120 at -1,-1", "wheel -120 at -1,-1", "wheel 255 at -1,-1",
                                            "wheel -255 at -1,-1"};
    EXPECT_EQ(controller.calls, expected);
}

TEST_F(RemoteDesktopWindowTest, KeysAndTabReachTheController)
{
    showFrame({800, 600}, {800, 600});
    key(QEvent::KeyPress, Qt::Key_A);
    key(QEvent::KeyRelease, Qt::Key_A);
    // Tab is sent directly rather than through key(); the expected list shows it reaches the
    // controller like any other key instead of moving focus.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &tab);
    const std::vector<std::string> expected{"key press " + std::to_string(Qt::Key_A),
                                            "key release " + std::to_string(Qt::Key_A),
                                            "key press " + std::to_string(Qt::Key_Tab)};
    EXPECT_EQ(controller.calls, expected);
}

TEST_F(RemoteDesktopWindowTest, TheFrameIsWrappedWithoutCopyAndShownOpaque)
{
    unsigned char* buffer = showFrame({640, 480}, {320, 240});
    // Equal addresses mean the image points into the buffer handed over rather than holding a copy
    // of it.
    EXPECT_EQ(window->frameImage().constBits(), buffer) << "the image wraps the engine's buffer";
    EXPECT_EQ(window->frameImage().format(), QImage::Format_RGB32);

    // The same buffer again (a redraw): still the same image, new content.
    for (size_t i = 0; i < 320u * 240u * 4u; i += 4) {
        buffer[i] = 0;
        buffer[i + 2] = 255; // red
    }
    const uchar* wrapped = window->frameImage().constBits();
    window->setImageData(320, 240, 4, buffer);
    // Handing the same buffer over again keeps the same wrapped image, yet the next grab shows the
    // new content.
    EXPECT_EQ(window->frameImage().constBits(), wrapped);
    const QImage shown = window->grab().toImage();
    EXPECT_EQ(shown.pixelColor(100, 100), QColor(Qt::red)) << "repainted after the redraw";
    // Alpha 255 at a frame pixel and at the far corner 639,479 shows the stretched frame is
    // painted opaque.
    EXPECT_EQ(shown.pixelColor(100, 100).alpha(), 255);
    EXPECT_EQ(shown.pixelColor(639, 479).alpha(), 255);
}

// Records the rectangles the window is asked to paint.
class PaintRecorder : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            // Repaints may arrive as several events, so their rectangles are united into one
            // bounding rectangle.
            painted |= static_cast<QPaintEvent*>(event)->rect();
        }
        // Returning false lets the paint go on to the window.
        return false;
    }
    QRect painted;
};

// A frame with a different colour in every pixel, so that any seam of a
// partial stretch shows.
void paintPattern(unsigned char* buffer, QSize size, int seed)
{
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            unsigned char* pixel = buffer + (static_cast<size_t>(y) * size.width() + x) * 4;
            // Each channel is cut to eight bits, e.g. x = 40 gives 280, stored as 24; byte 3 is
            // left as the frame was made.
            pixel[0] = static_cast<unsigned char>(x * 7 + seed);
            pixel[1] = static_cast<unsigned char>(y * 13 + seed);
            pixel[2] = static_cast<unsigned char>((x ^ y) * 5);
        }
    }
}

TEST_F(RemoteDesktopWindowTest, ARedrawRepaintsOnlyTheWindowPartThatShowsTheChange)
{
    struct Case {
        const char* name;
        QSize window;
        QSize frame;
        QRect changed;
        QRect repainted;
    };
    const std::vector<Case> cases = {
        {"1:1", {640, 480}, {640, 480}, {100, 50, 20, 10}, {100, 50, 20, 10}},
        {"stretched", {640, 480}, {320, 240}, {100, 50, 20, 10}, {196, 96, 48, 28}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->resize(c.window);
        window->show();
        unsigned char* buffer = frames.makeFrame(kHandle, c.frame.width(), c.frame.height(), Qt::blue);
        // The first hand-over and processEvents flush the paint it triggers, so the recorder
        // installed next sees only the second hand-over.
        window->setImageData(c.frame.width(), c.frame.height(), 4, buffer, c.changed);
        QCoreApplication::processEvents();
        PaintRecorder recorder;
        window->installEventFilter(&recorder);
        window->setImageData(c.frame.width(), c.frame.height(), 4, buffer, c.changed);
        // The repaint is deferred; the wait lasts until one arrives and the following
        // processEvents collects any further pieces into the union.
        ASSERT_TRUE(waitUntil([&] { return !recorder.painted.isNull(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(recorder.painted, c.repainted);
        window->removeEventFilter(&recorder);
        window->hide();
    }
}

TEST_F(RemoteDesktopWindowTest, TheEnginesPixelsAreLeftAsTheEngineDrewThem)
{
    // The window only reads the engine's buffer, whichever part changed and
    // whether it sees the buffer for the first time or again.
    const QSize size(320, 240);
    unsigned char* buffer = showFrame({640, 480}, size);
    paintPattern(buffer, size, 3);
    const std::vector<unsigned char> drawn(buffer, buffer + static_cast<size_t>(size.width()) * size.height() * 4);
    window->setImageData(size.width(), size.height(), 4, buffer, QRect(10, 20, 5, 5));
    // This change reaches past the 320x240 frame edge; the buffer must still come out unaltered.
    window->setImageData(size.width(), size.height(), 4, buffer, QRect(310, 230, 50, 50));
    // A hand-over with no rectangle counts as a change of the whole frame.
    window->setImageData(size.width(), size.height(), 4, buffer);
    QCoreApplication::processEvents();
    // The buffer bytes match the copy taken before the three hand-overs, so the window wrote
    // nothing into the engine's memory.
    EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), buffer));
    unsigned char* next = frames.makeFrame(kHandle, 400, 300, Qt::green);
    // Byte 3 of the first pixel, the unused alpha byte of RGB32, is set to 0x80 to check the
    // window leaves it alone.
    next[3] = 0x80; // whatever the engine leaves there stays
    // A first hand-over of a new 400x300 buffer with a one-pixel change.
    window->setImageData(400, 300, 4, next, QRect(0, 0, 1, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(next[3], 0x80);
}

TEST_F(RemoteDesktopWindowTest, APartialStretchedRepaintShowsWhatAWholeOneShows)
{
    struct Case {
        const char* name;
        QSize window;
    };
    const QSize frame(320, 240);
    for (const Case& c :
         {Case{"enlarged", {640, 480}}, Case{"shrunk by a title bar", {320, 221}}, Case{"uneven", {517, 301}}}) {
        SCOPED_TRACE(c.name);
        window->resize(c.window);
        unsigned char* buffer = frames.makeFrame(kHandle, frame.width(), frame.height(), Qt::blue);
        paintPattern(buffer, frame, 0);
        window->setImageData(frame.width(), frame.height(), 4, buffer);
        // The picture before the change; the partial repaint is drawn onto it below.
        QImage partly = window->grab().toImage();
        // The host redraws part of its screen: only the window part over it
        // is painted again, on top of the earlier picture.
        const QRect changed(101, 57, 33, 21);
        // Start of the changed rectangle: byte offset (57 * 320 + 101) * 4 = 73364, and each row
        // steps frame.width() * 4 = 1280 bytes.
        unsigned char* row = buffer + (static_cast<size_t>(changed.y()) * frame.width() + changed.x()) * 4;
        for (int y = 0; y < changed.height(); ++y, row += frame.width() * 4) {
            for (int x = 0; x < changed.width(); ++x) {
                // Inverts byte 0 and sets byte 1 to x * y, so every changed pixel differs from the
                // pattern it replaces.
                row[x * 4] = static_cast<unsigned char>(255 - row[x * 4]);
                row[x * 4 + 1] = static_cast<unsigned char>(x * y);
            }
        }
        window->setImageData(frame.width(), frame.height(), 4, buffer, changed);
        const QRect repainted = windowRectOfChange(changed, window->scale(), c.window);
        // Paints only the window part computed for the change, at its own position, over the
        // earlier picture, as a partial repaint would.
        window->render(&partly, repainted.topLeft(), QRegion(repainted), QWidget::DrawWindowBackground);
        const QImage whole = window->grab().toImage();
        // Every window pixel is worked out from the frame's own geometry,
        // whichever part is repainted: no seam, not even a rounding step.
        int largest = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                const QRgb a = partly.pixel(x, y);
                const QRgb b = whole.pixel(x, y);
                largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            }
        }
        // Zero means the patched picture equals a full repaint in every channel of every pixel.
        EXPECT_EQ(largest, 0);
    }
}

TEST_F(RemoteDesktopWindowTest, AReplacedBufferIsFollowedAndAStaleOneNeverTouched)
{
    unsigned char* first = showFrame({640, 480}, {320, 240}, Qt::blue);
    // A desktop resize: the engine replaces the buffer. A late hand-over of
    // the old address is ignored; the paint follows the current one.
    unsigned char* second = frames.makeFrame(kHandle, 400, 300, Qt::green);
    // Hands over the stale first address with its old size; the window follows the handle's
    // current buffer instead.
    window->setImageData(320, 240, 4, first);
    painted = window->grab().toImage();
    EXPECT_EQ(window->frameImage().constBits(), second);
    EXPECT_EQ(painted.pixelColor(100, 100), QColor(Qt::green));
    // The scale comes from the current 400x300 buffer, 640 / 400 = 1.6, not from the 320x240
    // passed in.
    EXPECT_DOUBLE_EQ(window->scale().x, 640.0 / 400.0);
}

TEST_F(RemoteDesktopWindowTest, TheLastPictureIsACopyOnceTheConnectionGoesAway)
{
    unsigned char* buffer = showFrame({640, 480}, {320, 240}, Qt::blue);
    window->keepLastFrame();
    // After keepLastFrame the image no longer points into the engine's buffer, so freeing that
    // buffer leaves the picture intact.
    EXPECT_NE(window->frameImage().constBits(), buffer);
    frames.forget(kHandle); // the engine frees the buffer
    EXPECT_EQ(window->grab().toImage().pixelColor(100, 100), QColor(Qt::blue)) << "the copy is painted";
    // The next connection's first frame replaces the copy.
    window->setFrameHandle(kHandle + 1);
    unsigned char* next = frames.makeFrame(kHandle + 1, 320, 240, Qt::red);
    window->setImageData(320, 240, 4, next);
    EXPECT_EQ(window->grab().toImage().pixelColor(100, 100), QColor(Qt::red));
}

// The host went away: the controller says so from the engine thread that
// saw it, and the engine frees the frame a little later, while the retry
// dialog is up and before the user chooses to reconnect.
TEST_F(RemoteDesktopWindowTest, ADisconnectedSessionKeepsItsLastPictureWhenTheEngineFreesTheFrame)
{
    unsigned char* buffer = showFrame({640, 480}, {320, 240}, Qt::blue);
    // setStatus is called from another thread, as the engine would; the test then has to wait
    // before the image stops pointing into the buffer.
    std::thread engineThread([this] { window->setStatus(RemoteDesktopWindow::Disconnected); });
    engineThread.join();
    // Waiting for the copy before freeing the buffer; freeing it first would leave nothing to
    // copy, as the vanished-connection test shows.
    ASSERT_TRUE(waitUntil([&] { return window->frameImage().constBits() != buffer; }));
    frames.forget(kHandle);
    EXPECT_EQ(window->grab().toImage().pixelColor(100, 100), QColor(Qt::blue));
    // Disconnected once more (the engine's next final event): nothing is left
    // to copy, and the copy stays.
    window->setStatus(RemoteDesktopWindow::Disconnected);
    EXPECT_EQ(window->grab().toImage().pixelColor(100, 100), QColor(Qt::blue));
    // The reconnection's first frame replaces it.
    window->setFrameHandle(kHandle + 1);
    unsigned char* next = frames.makeFrame(kHandle + 1, 320, 240, Qt::red);
    window->setImageData(320, 240, 4, next);
    EXPECT_EQ(window->grab().toImage().pixelColor(100, 100), QColor(Qt::red));
}

TEST_F(RemoteDesktopWindowTest, AConnectionThatVanishedLeavesNoImageToPaint)
{
    showFrame({640, 480}, {320, 240}, Qt::blue);
    // Freed without keepLastFrame: the window drops the image and falls back to white.
    frames.forget(kHandle);
    EXPECT_EQ(window->grab().toImage().pixelColor(100, 100), QColor(Qt::white));
    EXPECT_TRUE(window->frameImage().isNull());
}

TEST_F(RemoteDesktopWindowTest, ConnectingStartsOneSpinnerAndConnectedStopsIt)
{
    showFrame({800, 600}, {800, 600}, Qt::blue);
    window->setStatus(RemoteDesktopWindow::Connecting);
    // A second Connecting must not start another spinner; the start count below stays at 1.
    window->setStatus(RemoteDesktopWindow::Connecting);
    ASSERT_TRUE(waitUntil([&] { return window->isConnectingAnimationRunning(); }));
    // Lets the animation run a few frames before the overlay is grabbed.
    spinFor(50);
    EXPECT_EQ(window->connectingAnimationStarts(), 1);
    const QImage overlay = window->grab().toImage();
    // The dark disc sits 100 px above the centre (scale 1).
    EXPECT_NE(overlay.pixelColor(400, 300 - 100 + 2), QColor(Qt::blue));
    window->setStatus(RemoteDesktopWindow::Connected);
    ASSERT_TRUE(waitUntil([&] { return !window->isConnectingAnimationRunning(); }));
    // After Connected stops the animation, the same pixel shows the frame again.
    EXPECT_EQ(window->grab().toImage().pixelColor(400, 300 - 100 + 2), QColor(Qt::blue)) << "overlay removed";
}

TEST_F(RemoteDesktopWindowTest, TheRetryDialogOffersReconnectAndCancel)
{
    window->resize(800, 600);
    window->show();
    window->showErrorDialogToReTry("连接中断");
    // Reported as shown as soon as the call returns, before its buttons are visible.
    EXPECT_TRUE(window->isShowErrorDialog());
    ASSERT_TRUE(waitUntil([&] { return dialogButton(QStringLiteral("重连")) != nullptr; }));
    EXPECT_EQ(dialogButtons(), (QStringList{QStringLiteral("取消"), QStringLiteral("重连")}));
    // The reconnect choice calls tryConnectAgain and hides the dialog.
    dialogButton(QStringLiteral("重连"))->click();
    EXPECT_EQ(controller.calls, std::vector<std::string>{"reconnect"});
    EXPECT_FALSE(window->isShowErrorDialog());

    window->showErrorDialogToReTry("again");
    ASSERT_TRUE(waitUntil([&] { return dialogButton(QStringLiteral("取消")) != nullptr; }));
    // Cancel on a shown dialog ends in windowClosed, so the calls now read reconnect then closed.
    dialogButton(QStringLiteral("取消"))->click();
    const std::vector<std::string> expected{"reconnect", "closed"};
    EXPECT_EQ(controller.calls, expected);
}

TEST_F(RemoteDesktopWindowTest, ANotReconnectableSessionOffersOnlyConfirmWhichClosesTheWindow)
{
    // Must be set before the dialog is shown so that it is built with one button.
    window->setReconnectable(false);
    window->resize(800, 600);
    window->show();
    window->showErrorDialogToReTry("");
    ASSERT_TRUE(waitUntil([&] { return dialogButton(QStringLiteral("确认")) != nullptr; }));
    EXPECT_EQ(dialogButtons(), QStringList{QStringLiteral("确认")});
    // The only button reports windowClosed and hides the window.
    dialogButton(QStringLiteral("确认"))->click();
    EXPECT_EQ(controller.calls, std::vector<std::string>{"closed"});
    EXPECT_FALSE(window->isVisible());
}

TEST_F(RemoteDesktopWindowTest, TheCaretBoxFollowsTheRemoteCaretAndIgnoresNegativePositions)
{
    showFrame({1920, 1080}, {1280, 720});
    window->setFocusPosition(100, 50);
    // Frame coordinates are scaled to window ones: 100,50 at 1.5 gives 150,75; the move is
    // deferred, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return window->caretBoxPosition() == QPoint(150, 75); }));
    // A negative x or y drops the whole position, the other coordinate included.
    window->setFocusPosition(-1, 300);
    window->setFocusPosition(300, -1);
    // Gives any queued move time to run before checking that the box has not moved.
    spinFor(30);
    EXPECT_EQ(window->caretBoxPosition(), QPoint(150, 75));
}

TEST_F(RemoteDesktopWindowTest, TheForcedExitCountDownStartsOnce)
{
    window->resize(800, 600);
    window->show();
    window->countDownToClosePageOnMain();
    auto* notice = window->findChild<PlateToClosePage*>();
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    // Bottom-right with a 15 pixel margin: an 800x600 window puts the 300x160 notice at 485,425.
    EXPECT_EQ(notice->geometry(), QRect(800 - 300 - 15, 600 - 160 - 15, 300, 160));
    // A second request must not add a timer to the notice already counting down.
    window->countDownToClosePageOnMain();
    spinFor(30);
    EXPECT_EQ(notice->findChildren<QTimer*>().size(), 1) << "one count-down";
}

TEST_F(RemoteDesktopWindowTest, ClosingTheWindowTellsTheControllerOnce)
{
    showFrame({800, 600}, {800, 600});
    window->show();
    window->close();
    // A second close must not report windowClosed again.
    window->close();
    EXPECT_EQ(controller.calls, std::vector<std::string>{"closed"});
}

TEST_F(RemoteDesktopWindowTest, LosingTheKeyboardIsReported)
{
    showFrame({800, 600}, {800, 600});
    // Window focus lost through activation, as when another window is activated, is what the
    // window reports as keyboardLost.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(window, &focusOut);
    EXPECT_EQ(controller.calls, std::vector<std::string>{"keyboard lost"});
}

} // namespace
