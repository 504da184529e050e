/*
 * Shows a remote session's frames in a window and passes the user's input back to its
 * RemoteDesktopWindowListener. The engine's pixel buffer is wrapped in a QImage without copying,
 * and every read of it happens under a RemoteFrameLock on frameHandle. Whenever the lock shows the
 * buffer has changed or is gone, the image is re-pointed or dropped. Calls that can come from
 * other threads hop to the window's thread through invokeMethod or invokeByName. Painting either
 * draws the frame 1:1 or scales it, writing into the backing store directly when it can. Closing
 * forgets the listener before telling it, and the last picture is kept as a copy.
 */
#include "app/session/RemoteDesktopWindow.h"

#include "app/session/PlateToClosePage.h"
#include "app/session/RemoteDesktopWindowListener.h"
#include "foundation/looper/InvokeByName.h"
#include "widgets/input/ClickedLabel.h"
#include "widgets/window/DragEvent.h"
#include "widgets/window/SharedIcon.h"
#include "widgets/look/Look.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QTimeLine>
#include <QWheelEvent>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Side in pixels of the connecting overlay's square, which overlayRect centres in the window.
constexpr int kOverlaySize = 57;
constexpr int kSpinnerMs = 1500;
constexpr int kSpinnerTurn = -5760; // one clockwise turn in 1/16 degree
// Both are in 1/16 degree and are added to arcAngle in paintConnectingOverlay: the arc starts 76
// degrees past the spinner angle and spans 24 degrees.
constexpr int kArcStart = 1216;
constexpr int kArcSpan = 384;
// The menu picture is scaled to this width and keeps its aspect ratio; the button takes the
// picture's size.
constexpr int kMenuButtonWidth = 45;
const QSize kCloseNoticeSize(300, 160);

const char kCaretBoxStyle[] = "QLineEdit{background-color:transparent;}QLineEdit{border-width:0px;border-style:outset;}"
                              "QLineEdit:focus{border: 0px solid red;outline:none;}";

// Compares addresses and sizes, not pixels: true only when the image is a view over exactly this
// buffer at these dimensions.
bool wraps(const QImage& image, const RemoteFrame& frame)
{
    return !image.isNull() && image.constBits() == frame.buffer && image.width() == frame.width &&
           image.height() == frame.height;
}

// No copy is made, so the image is valid only as long as the buffer is; the stride assumes 4 bytes
// per pixel, e.g. a 1920-wide frame gives 7680 bytes per line.
QImage imageOver(unsigned char* buffer, int width, int height)
{
    return QImage(buffer, width, height, width * 4, QImage::Format_RGB32);
}

// The pixels under region of the image the painter paints into (the
// window's backing store), as an image over them: a stretch writes the
// window's pixels there in place, instead of into an image of its own that
// drawImage then copies once more. Null unless that is a 32-bit raster image
// at the window's own pixel ratio, the painter only moves, and the region
// is one rectangle inside it (nothing outside the paint region is written:
// the window's children are drawn over it only there).
QImage windowPixels(QPainter& painter, const QRegion& region)
{
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine != nullptr ? engine->paintDevice() : nullptr;
    if (device == nullptr || device->devType() != QInternal::Image || region.rectCount() != 1) {
        return {};
    }
    auto* store = static_cast<QImage*>(device);
    // Only a whole-pixel translation qualifies: a dx of 10.5 gives a null image and the stretch
    // falls back to its own buffer.
    const QTransform moved = painter.deviceTransform();
    if (moved.type() > QTransform::TxTranslate || moved.dx() != std::trunc(moved.dx()) ||
        moved.dy() != std::trunc(moved.dy()) || store->devicePixelRatio() != 1.0 ||
        (store->format() != QImage::Format_RGB32 && store->format() != QImage::Format_ARGB32_Premultiplied)) {
        return {};
    }
    const QRect at = region.boundingRect().translated(static_cast<int>(moved.dx()), static_cast<int>(moved.dy()));
    if (!store->rect().contains(at)) {
        return {};
    }
    // The raster engine paints into these same bytes; constBits does not
    // detach the image from it.
    auto* first = const_cast<uchar*>(store->constBits()) + static_cast<size_t>(at.y()) * store->bytesPerLine() +
                  static_cast<size_t>(at.x()) * 4;
    // The view keeps the store's stride, so its rows step through the backing store. For example,
    // at (100, 50) with 7680 bytes per line, the first byte is 50*7680+400 bytes in.
    return QImage(first, at.width(), at.height(), store->bytesPerLine(), store->format());
}

} // namespace

// frames is held by reference and must outlive the window; it is the only way the engine's buffers
// are read.
RemoteDesktopWindow::RemoteDesktopWindow(QWidget* parent, RemoteFrameAccess& frames)
    : QMainWindow(parent), frames(frames)
{
    setObjectName("remoteDesktopWindow");
    // Every paint covers its whole rectangle with the frame, so Qt need not
    // clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    // Never shown and without a parent: it never takes the keyboard, so every
    // key reaches the window.
    caretBox = std::make_unique<FocusLineEdit>();
    caretBox->setObjectName("caretBox");
    caretBox->setAttribute(Qt::WA_MacShowFocusRect, false);
    caretBox->setStyleSheet(kCaretBoxStyle);
    caretBox->setKeyListener(this);
    caretBox->setFixedSize(1, 1);
    // Each piece of committed text goes on as UTF-16 units and as a std::string, then the box is
    // cleared so the next input arrives alone; the clear fires this slot again with empty text,
    // which the early return ignores.
    connect(caretBox.get(), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty()) {
            return;
        }
        const std::vector<unsigned short> utf16(text.utf16(), text.utf16() + text.size());
        if (manager != nullptr) {
            manager->textChanged(utf16, text.toStdString());
        }
        caretBox->clear();
    });

    // Stays hidden until showDialogOnMainThread; its button clicks come back to onButtonCliecked.
    retryDialog = new AlertDialog(this, 0, 0, 0, 100);
    retryDialog->setObjectName("retryDialog");
    retryDialog->setTitle(QStringLiteral("提示"));
    retryDialog->setOnButtonClickListener(this);
    retryDialog->hide();

    // Qt::Window makes this a top-level window even when it has a parent.
    setWindowFlags(Qt::Window);

    const QPixmap menuPicture =
        QPixmap(":/images/pop_open.png").scaledToWidth(kMenuButtonWidth, Qt::SmoothTransformation);
    menuButton = new ClickedLabel(this);
    menuButton->setObjectName("menuButton");
    menuButton->setPixmap(menuPicture);
    menuButton->setFixedSize(menuPicture.size());
    // The listener receives the global x and the label-local y of the click.
    connect(menuButton, &ClickedLabel::clickedPos, this, [this](QPoint pos, QPoint globalPos) {
        if (manager != nullptr) {
            manager->showMenu(globalPos.x(), pos.y());
        }
    });

    closeNotice = new PlateToClosePage(kCloseNoticeSize, this);
    closeNotice->setHost(this);
}

// caretBox has no parent and goes with its unique_ptr; the other widgets are children and Qt
// deletes them.
RemoteDesktopWindow::~RemoteDesktopWindow() = default;

void RemoteDesktopWindow::setManager(RemoteDesktopWindowListener* listener)
{
    manager = listener;
}

void RemoteDesktopWindow::setReconnectable(bool value)
{
    reconnectable = value;
}

void RemoteDesktopWindow::setWindowTitleStd(const std::string& title)
{
    setWindowTitle(QString::fromStdString(title));
}

void RemoteDesktopWindow::setWindowIconStd(const std::string& resourcePath)
{
    setWindowIcon(sharedIcon(QString::fromStdString(resourcePath)));
}

// Selects which connection's frame every RemoteFrameLock here reads; -1 (set by keepLastFrame and
// closeEvent) detaches the window from any connection.
void RemoteDesktopWindow::setFrameHandle(int64_t handle)
{
    frameHandle = handle;
}

// Copies the image only while it still wraps the connection's current buffer under the lock;
// otherwise the pointer may already be freed, so the image is dropped instead.
void RemoteDesktopWindow::keepLastFrame()
{
    if (imageIsEngineBuffer) {
        const RemoteFrameLock lock(frames, frameHandle);
        image = lock.isHeld() && wraps(image, lock.frame()) ? image.copy() : QImage();
        imageIsEngineBuffer = false;
    }
    frameHandle = -1;
}

void RemoteDesktopWindow::setImageData(int width, int height, int /*bytesPerPixel: always 4*/, unsigned char* buffer,
                                       const QRect& changed)
{
    if (buffer == nullptr || width <= 0 || height <= 0) {
        return;
    }
    const QRect whole(0, 0, width, height);
    {
        // Only the connection's current buffer is wrapped: a pointer that is
        // not (any more) the current one may have been freed. The engine's
        // pixels are opaque as drawn (its buffers start opaque black), so
        // the image shows them as they are.
        const RemoteFrameLock lock(frames, frameHandle);
        const RemoteFrame& current = lock.frame();
        if (!lock.isHeld() || current.buffer != buffer || current.width != width || current.height != height) {
            return;
        }
    }
    // A null rectangle means the whole frame; otherwise the change is clipped to the frame, e.g.
    // (1900,0,100,10) on a 1920-wide frame becomes (1900,0,20,10).
    const QRect part = changed.isNull() ? whole : changed & whole;
    // Only the pointer travels to the window's thread; it is checked against the lock again before
    // each paint reads it.
    QMetaObject::invokeMethod(
        this, [this, width, height, buffer, part] { wrapFrame(width, height, buffer, part); }, Qt::AutoConnection);
}

// A new buffer or size re-wraps the image and repaints everything; otherwise only the window area
// mapped from the changed rectangle is repainted.
void RemoteDesktopWindow::wrapFrame(int width, int height, unsigned char* bytes, const QRect& changed)
{
    if (!imageIsEngineBuffer || !wraps(image, RemoteFrame{bytes, width, height})) {
        image = imageOver(bytes, width, height);
        imageIsEngineBuffer = true;
        update();
        return;
    }
    if (!changed.isEmpty()) {
        update(windowRectOfChange(changed, viewScaleFor(size(), image.size()), size()));
    }
}

// Called under the lock in paintEvent: an empty frame drops the image, and a buffer the engine has
// replaced is wrapped afresh.
void RemoteDesktopWindow::followCurrentFrame(const RemoteFrame& current)
{
    if (current.isEmpty()) {
        image = QImage();
        imageIsEngineBuffer = false;
    } else if (!wraps(image, current)) {
        image = imageOver(current.buffer, current.width, current.height);
    }
}

// The picture is taken before the status changes; the atomic exchange lets only an actual change
// start or stop the animation, queued to the window's thread.
void RemoteDesktopWindow::setStatus(Status value)
{
    if (value == Disconnected) {
        keepPictureOfEndedConnection();
    }
    if (currentStatus.exchange(value) == value) {
        return;
    }
    invokeByName(this, value == Connecting ? "startConnectingAnim" : "stopConnectingAnim", Qt::QueuedConnection);
}

// The copy is made under the lock; it is applied on the window's thread only if frameHandle still
// names the same connection.
void RemoteDesktopWindow::keepPictureOfEndedConnection()
{
    const int64_t handle = frameHandle;
    QImage picture;
    {
        const RemoteFrameLock lock(frames, handle);
        if (!lock.isHeld() || lock.frame().isEmpty()) {
            return;
        }
        const RemoteFrame& current = lock.frame();
        picture = imageOver(current.buffer, current.width, current.height).copy();
    }
    QMetaObject::invokeMethod(
        this,
        [this, handle, picture] {
            // A reconnection that has already begun shows its own frames.
            if (frameHandle != handle) {
                return;
            }
            image = picture;
            imageIsEngineBuffer = false;
            update();
        },
        Qt::AutoConnection);
}

// With reconnecting allowed, index 0 cancels and index 1 reconnects; otherwise the single button
// at index 0 closes. dialogShowing is set at once, before the queued show runs.
void RemoteDesktopWindow::showErrorDialogToReTry(const std::string& msg)
{
    const QList<QString> buttons = reconnectable ? QList<QString>{QStringLiteral("取消"), QStringLiteral("重连")}
                                                 : QList<QString>{QStringLiteral("确认")};
    dialogShowing = true;
    invokeByName(this, "showDialogOnMainThread", Qt::QueuedConnection, Q_ARG(QList<QString>, buttons),
                 Q_ARG(QString, QString::fromStdString(msg)));
}

void RemoteDesktopWindow::showErrorDialogToClose(const std::string& msg)
{
    dialogShowing = true;
    invokeByName(this, "showDialogOnMainThread", Qt::QueuedConnection,
                 Q_ARG(QList<QString>, QList<QString>{QStringLiteral("关闭")}),
                 Q_ARG(QString, QString::fromStdString(msg)));
}

void RemoteDesktopWindow::dismissDialog()
{
    dialogShowing = false;
    invokeByName(this, "dismissDialogOnMainThread", Qt::QueuedConnection);
}

void RemoteDesktopWindow::countDownToClosePageOnMain()
{
    // Only the first call queues the countdown; later calls return here.
    if (countDownStarted.exchange(true)) {
        return;
    }
    invokeByName(this, "countDownToClosePage", Qt::QueuedConnection);
}

void RemoteDesktopWindow::setFocusPosition(int x, int y)
{
    // Negative coordinates are ignored and leave the caret box where it is.
    if (x < 0 || y < 0) {
        return;
    }
    invokeByName(this, "moveCaretBox", Qt::QueuedConnection, Q_ARG(int, x), Q_ARG(int, y));
}

// Frame coordinates are scaled by viewScale, e.g. x 960 with viewScale.x 0.5 gives 480. The
// position is also kept as a fraction of the window (480 in a 1000-wide window is 0.48) so
// resizeEvent can keep it in place.
void RemoteDesktopWindow::moveCaretBox(int x, int y)
{
    const int boxX = static_cast<int>(std::trunc(x * viewScale.x));
    const int boxY = static_cast<int>(std::trunc(y * viewScale.y));
    if (width() > 0 && height() > 0) {
        caretRatioX = static_cast<double>(boxX) / width();
        caretRatioY = static_cast<double>(boxY) / height();
    }
    caretBox->move(boxX, boxY);
}

QPoint RemoteDesktopWindow::caretBoxPosition() const
{
    return caretBox->pos();
}

void RemoteDesktopWindow::showDialogOnMainThread(QList<QString> buttons, QString msg)
{
    std::vector<QString> texts(buttons.begin(), buttons.end());
    retryDialog->setButtons(texts);
    retryDialog->setMessage(msg);
    // The dialog covers the whole window; resizeEvent keeps it that size.
    retryDialog->setFixedSize(size());
    retryDialog->show();
}

void RemoteDesktopWindow::dismissDialogOnMainThread()
{
    retryDialog->dismiss();
}

// A running timeline is stopped and deleted later, since this may run while it is still delivering
// a frame. A loop count of 0 repeats forever, turning the arc once every 1500 ms and repainting
// only the overlay's square on each frame.
void RemoteDesktopWindow::startConnectingAnim()
{
    arcAngle = 0;
    if (connectingAnimation != nullptr) {
        connectingAnimation->stop();
        connectingAnimation->deleteLater();
    }
    connectingAnimation = new QTimeLine(kSpinnerMs, this);
    connectingAnimation->setLoopCount(0);
    connectingAnimation->setFrameRange(0, kSpinnerTurn);
    connect(connectingAnimation, &QTimeLine::frameChanged, this, [this](int frame) {
        arcAngle = frame;
        update(overlayRect());
    });
    connectingAnimation->start();
    ++animationStarts;
    update();
}

// The timeline is kept; the full update erases the overlay, because paintEvent draws it only while
// the status is Connecting, which setStatus changed before queuing this call.
void RemoteDesktopWindow::stopConnectingAnim()
{
    if (connectingAnimation != nullptr) {
        connectingAnimation->stop();
    }
    update();
}

bool RemoteDesktopWindow::isConnectingAnimationRunning() const
{
    return connectingAnimation != nullptr && connectingAnimation->state() == QTimeLine::Running;
}

// Paints synchronously, unlike the update calls elsewhere.
void RemoteDesktopWindow::refresh()
{
    repaint();
}

void RemoteDesktopWindow::countDownToClosePage()
{
    closeNotice->layPosition();
    closeNotice->showAnim();
}

QRect RemoteDesktopWindow::overlayRect() const
{
    // For a 1000x800 window with viewScale.y 1, the square is at (471, 271): centred, then raised
    // by 100 scaled pixels.
    const int x = (width() - kOverlaySize) / 2;
    const int y = (height() - kOverlaySize) / 2 - static_cast<int>(100 * viewScale.y);
    return {x, y, kOverlaySize, kOverlaySize};
}

void RemoteDesktopWindow::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    bool stretched = false;
    QImage inPlace;
    {
        // Held while the engine's buffer is read: the engine cannot replace
        // or free it meanwhile. Drawing 1:1 is a copy and runs under it; a
        // stretch reads the frame in its row pass, which costs a copy, and
        // blends columns after the lock is let go.
        const RemoteFrameLock lock(frames, frameHandle);
        if (imageIsEngineBuffer) {
            if (lock.isHeld()) {
                // The engine may have swapped its buffer since wrapFrame; the image is re-pointed
                // before any pixel is read.
                followCurrentFrame(lock.frame());
            } else {
                // With no lock held the connection's frame is gone, so the wrapped pointer must
                // not be touched again.
                image = QImage();
                imageIsEngineBuffer = false;
            }
        }
        if (image.isNull() || image.width() == 0) {
            painter.fillRect(dirty, Look::color(Look::kSessionGround));
        } else {
            viewScale = viewScaleFor(size(), image.size());
            // Drawing 1:1 copies just the dirty rectangle, and the stretch's buffers are released
            // because they are not needed.
            if (image.size() == size()) {
                painter.drawImage(dirty.topLeft(), image, dirty);
                stretch.release();
            } else {
                // A null inPlace makes the stretch write into its own image, which is drawn after
                // the lock is released.
                inPlace = windowPixels(painter, event->region());
                stretch.readRows(image, viewScale, dirty, inPlace.isNull() ? nullptr : &inPlace);
                stretched = true;
            }
        }
    }
    if (stretched) {
        const QImage& part = stretch.finish();
        // When finish returns the in-place view, the pixels are already in the backing store and
        // nothing more is drawn.
        if (!part.isNull() && &part != &inPlace) {
            painter.drawImage(dirty.topLeft(), part);
        }
    }
    // The overlay is drawn last so it sits over the frame or the background.
    if (status() == Connecting) {
        paintConnectingOverlay(painter);
    }
}

void RemoteDesktopWindow::paintConnectingOverlay(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect square = overlayRect();
    painter.setBrush(Look::color(Look::kConnectingDisc));
    painter.setPen(QPen());
    painter.drawEllipse(square);
    painter.setPen(Look::color(Look::kOnDarkText));
    painter.drawText(square, Qt::AlignCenter, QStringLiteral("QEV"));
    // The ring is inset 3 pixels inside the disc, and the moving arc is drawn over it.
    const QRect ring = square.adjusted(3, 3, -3, -3);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Look::color(Look::kConnectingRing), 2.0));
    painter.drawEllipse(ring);
    painter.setPen(QPen(Look::color(Look::kOnDarkText), 2.0));
    painter.drawArc(ring, arcAngle + kArcStart, kArcSpan);
}

void RemoteDesktopWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (manager != nullptr) {
        manager->closeAllConver();
    }
    closeNotice->layPosition();
    // The caret is restored only after moveCaretBox has set a ratio, at the same fraction of the
    // new size.
    if (caretRatioX > 0) {
        caretBox->move(static_cast<int>(caretRatioX * width()), static_cast<int>(caretRatioY * height()));
    }
    // The menu button is centred horizontally and pushed up by 17% of its height, so part of it
    // sits above the top edge.
    menuButton->move((width() - menuButton->width()) / 2, -static_cast<int>(menuButton->height() * 0.17));
    retryDialog->setFixedSize(size());
}

bool RemoteDesktopWindow::inputAllowed() const
{
    // viewScale is set only when a frame is painted, so no pointer input is sent before the first
    // frame is shown or after close drops the image.
    return manager != nullptr && viewScale.isValid() && !image.isNull();
}

std::optional<QPoint> RemoteDesktopWindow::framePoint(const QPointF& windowPos) const
{
    // Pointer events for which this gives no point are not sent to the listener.
    return framePointOf(windowPos, viewScale, image.size());
}

void RemoteDesktopWindow::forwardToDragListener(QMouseEvent* event)
{
    if (dragListener == nullptr) {
        return;
    }
    // The drag listener receives the same event shifted by dragOffset, when one is set; the screen
    // position is left unchanged.
    const QPointF shift = dragOffset != nullptr ? QPointF(*dragOffset) : QPointF();
    QMouseEvent shifted(event->type(), event->localPos() + shift, event->windowPos() + shift, event->screenPos(),
                        event->button(), event->buttons(), event->modifiers());
    if (event->type() == QEvent::MouseMove) {
        dragListener->mouseMoveEvent(&shifted);
    } else if (event->type() == QEvent::MouseButtonPress) {
        dragListener->mousePressEvent(&shifted);
    } else {
        dragListener->mouseReleaseEvent(&shifted);
    }
}

void RemoteDesktopWindow::mouseMoveEvent(QMouseEvent* event)
{
    forwardToDragListener(event);
    const auto point = framePoint(event->localPos());
    if (inputAllowed() && point) {
        manager->mouseMoveEvent(point->x(), point->y());
    }
}

void RemoteDesktopWindow::mousePressEvent(QMouseEvent* event)
{
    forwardButton(event, true);
}

void RemoteDesktopWindow::mouseReleaseEvent(QMouseEvent* event)
{
    forwardButton(event, false);
}

void RemoteDesktopWindow::forwardButton(QMouseEvent* event, bool pressed)
{
    forwardToDragListener(event);
    const auto point = framePoint(event->localPos());
    if (!inputAllowed() || !point) {
        return;
    }
    using ButtonEvent = void (RemoteDesktopWindowListener::*)(int x, int y);
    // Only the left and right buttons map to listener calls; any other button is dropped after the
    // drag listener has seen it.
    ButtonEvent toManager = nullptr;
    if (event->button() == Qt::LeftButton) {
        toManager = pressed ? &RemoteDesktopWindowListener::mouseLeftPresssEvent
                            : &RemoteDesktopWindowListener::mouseLeftReleaseEvent;
    } else if (event->button() == Qt::RightButton) {
        toManager = pressed ? &RemoteDesktopWindowListener::mouseRightPresssEvent
                            : &RemoteDesktopWindowListener::mouseRightReleaseEvent;
    }
    if (toManager != nullptr) {
        (manager->*toManager)(point->x(), point->y());
    }
}

void RemoteDesktopWindow::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    // The vertical delta is used first; horizontal wheel movement counts only when there is no
    // vertical delta.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    if (!inputAllowed() || delta == 0) {
        return;
    }
    // Both coordinates are sent as -1 converted to unsigned.
    const auto atLastPointer = static_cast<unsigned>(-1);
    manager->mouseScrollEvent(static_cast<unsigned>(wheelRotationOf(delta)), atLastPointer, atLastPointer);
}

void RemoteDesktopWindow::keyPressEvent(QKeyEvent* event)
{
    // Qt's handler runs first, then the listener receives the key.
    QMainWindow::keyPressEvent(event);
    fKeyPressEvent(event);
}

void RemoteDesktopWindow::keyReleaseEvent(QKeyEvent* event)
{
    QMainWindow::keyReleaseEvent(event);
    fKeyReleaseEvent(event);
}

// Keys need no frame to land on (unlike the pointer): they go as soon as
// the window has its controller.
void RemoteDesktopWindow::fKeyPressEvent(QKeyEvent* event)
{
    if (manager != nullptr) {
        manager->keyPressedEvent(event);
    }
}

void RemoteDesktopWindow::fKeyReleaseEvent(QKeyEvent* event)
{
    if (manager != nullptr) {
        manager->keyReleaseEvent(event);
    }
}

void RemoteDesktopWindow::focusInEvent(QFocusEvent*) {}

// Losing focus tells the listener that the keyboard is gone; gaining focus does nothing.
void RemoteDesktopWindow::focusOutEvent(QFocusEvent*)
{
    if (manager != nullptr) {
        manager->keyboardLost();
    }
}

bool RemoteDesktopWindow::focusNextPrevChild(bool)
{
    // Returning false stops Tab and Backtab from moving focus, so those keys reach keyPressEvent
    // and the listener.
    return false;
}

void RemoteDesktopWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    // The controller may be destroyed inside windowClosed: forget it first.
    RemoteDesktopWindowListener* closing = manager;
    manager = nullptr;
    // Dropping the image and the handle keeps any later paint from reading the engine's buffer.
    image = QImage();
    imageIsEngineBuffer = false;
    frameHandle = -1;
    if (closing != nullptr) {
        closing->windowClosed();
    }
}

// Index 0 is Cancel, Confirm or Close depending on the dialog, and it closes the window; any other
// index asks the listener to reconnect.
void RemoteDesktopWindow::onButtonCliecked(int index)
{
    dismissDialog();
    if (index == 0) {
        close();
    } else if (manager != nullptr) {
        manager->tryConnectAgain();
    }
}
