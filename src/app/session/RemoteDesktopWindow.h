// The session window: the host's frame stretched to the window, mouse, wheel
// and keys to the controller in frame pixels, the connecting overlay while a
// reconnection runs, the retry dialog and the forced-exit notice.
//
// Threads: the window lives on the main thread. setImageData, setStatus,
// setFocusPosition, isShowErrorDialog, showErrorDialogToReTry, dismissDialog
// and countDownToClosePageOnMain may be called from engine threads too: they
// write atomics and queue every widget change to the main thread.
//
// Frames: the image wraps the engine's buffer without copying it. The
// buffer is read only under the engine's update lock (RemoteFrameAccess):
// a window the size of the frame draws the dirty rectangle straight from it
// under the lock; a stretched window reads the frame in one pass under the
// lock (FrameStretch's row pass, which costs a copy) and finishes after it,
// writing straight into the window's backing store where that is a plain
// raster image (no second copy by drawImage).
// Only what a redraw changed is repainted. Each paint checks under the lock
// that the wrapped buffer is still the connection's current one, re-wrapping
// when the engine replaced it; a window whose connection is going away keeps
// a copy of its last picture (keepLastFrame). A connection that ends by
// itself (the host gone) has its frame freed by the engine soon after, while
// the retry dialog is up: the window copies its picture when it is told the
// connection is disconnected.
// Pointer input is sent only once a frame has been painted, because
// before it no window position has a frame pixel; keys go at once.
#pragma once

#include "app/session/FocusLineEditKeyEvent.h"
#include "app/session/FrameStretch.h"
#include "app/session/RemoteFrameAccess.h"
#include "app/session/RemoteViewMapping.h"
#include "widgets/dialog/AlertDialog.h"

#include <QImage>
#include <QLineEdit>
#include <QList>
#include <QMainWindow>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class ClickedLabel;
class DragEvent;
class PlateToClosePage;
class QTimeLine;
class RemoteDesktopWindowListener;

class RemoteDesktopWindow : public QMainWindow,
                            public FocusLineEditKeyEvent,
                            public AlertDialog::ButtonClickedListener {
    Q_OBJECT
public:
    enum Status { Connecting = 0, Disconnected = 1, Connected = 2 };

    // The hidden 1 x 1 box kept at the remote caret for input methods.
    class FocusLineEdit : public QLineEdit {
    public:
        explicit FocusLineEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}
        void setKeyListener(FocusLineEditKeyEvent* listener) { keyListener = listener; }

    private:
        FocusLineEditKeyEvent* keyListener = nullptr;
    };

    explicit RemoteDesktopWindow(QWidget* parent = nullptr, RemoteFrameAccess& frames = RemoteFrameAccess::engine());
    ~RemoteDesktopWindow() override;

    void setManager(RemoteDesktopWindowListener* manager);
    void setReconnectable(bool reconnectable);
    void setWindowTitleStd(const std::string& title);
    void setWindowIconStd(const std::string& resourcePath);
    // Also hands every mouse move, press and release to the listener (not
    // owned; null: none), shifted by the offset when one is set (not owned).
    // Nothing in the program sets either.
    void setDragEvent(DragEvent* listener) { dragListener = listener; }
    void setDragEventOffset(QPoint* offset) { dragOffset = offset; }

    // The connection whose frames the window paints (-1: none, the last
    // picture stays). Main thread.
    void setFrameHandle(int64_t handle);
    // Replaces the wrapped engine buffer by a copy of the picture and lets go
    // of the connection, before the connection is closed. Main thread.
    void keepLastFrame();

    // Any thread: a new frame, of which the part `changed` (frame pixels;
    // null: all of it) was drawn. Re-wraps, or repaints the part of the
    // window that shows the change, on the main thread. The buffer is never
    // written: the engine's pixels are opaque as it draws them.
    void setImageData(int width, int height, int bytesPerPixel, unsigned char* buffer, const QRect& changed = QRect());
    void setStatus(Status status);
    Status status() const { return static_cast<Status>(currentStatus.load()); }
    void showErrorDialogToReTry(const std::string& msg);
    void showErrorDialogToClose(const std::string& msg);
    bool isShowErrorDialog() const { return dialogShowing.load(); }
    void dismissDialog();
    void countDownToClosePageOnMain();
    // The remote caret in frame pixels; a negative coordinate is ignored.
    void setFocusPosition(int x, int y);

    void fKeyPressEvent(QKeyEvent* event) override;
    void fKeyReleaseEvent(QKeyEvent* event) override;
    void onButtonCliecked(int index) override;

    // For tests and the controller.
    const QImage& frameImage() const { return image; }
    ViewScale scale() const { return viewScale; }
    QPoint caretBoxPosition() const;
    bool isConnectingAnimationRunning() const;
    int connectingAnimationStarts() const { return animationStarts; }

public slots:
    void showDialogOnMainThread(QList<QString> buttons, QString msg);
    void dismissDialogOnMainThread();
    void stopConnectingAnim();
    void startConnectingAnim();
    void refresh();
    void countDownToClosePage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Tab and Backtab go to the host, not to the focus chain.
    bool focusNextPrevChild(bool next) override;

private:
    void wrapFrame(int width, int height, unsigned char* buffer, const QRect& changed);
    void forwardToDragListener(QMouseEvent* event);
    // A press or release of the left or right button goes to the manager at
    // its frame point; other buttons go only to the drag listener.
    void forwardButton(QMouseEvent* event, bool pressed);
    // Any thread: copies the connection's current frame, which the engine
    // still holds, and shows the copy from the main thread.
    void keepPictureOfEndedConnection();
    Q_INVOKABLE void moveCaretBox(int x, int y);
    std::optional<QPoint> framePoint(const QPointF& windowPos) const;
    bool inputAllowed() const;
    // Under the held lock: the image over the connection's current buffer.
    void followCurrentFrame(const RemoteFrame& current);
    void paintConnectingOverlay(QPainter& painter);
    QRect overlayRect() const;

    RemoteFrameAccess& frames;
    QImage image;
    PlateToClosePage* closeNotice = nullptr;
    bool reconnectable = true;
    ClickedLabel* menuButton = nullptr;
    QPoint* dragOffset = nullptr;
    std::unique_ptr<FocusLineEdit> caretBox;
    DragEvent* dragListener = nullptr;
    ViewScale viewScale;
    RemoteDesktopWindowListener* manager = nullptr;
    double caretRatioX = 0.0;
    double caretRatioY = 0.0;
    QTimeLine* connectingAnimation = nullptr;
    int arcAngle = 0;
    int animationStarts = 0;
    AlertDialog* retryDialog = nullptr;
    std::atomic<int> currentStatus{Connected};
    std::atomic<bool> countDownStarted{false};
    std::atomic<bool> dialogShowing{false};
    std::atomic<int64_t> frameHandle{-1};
    // The image wraps frameHandle's buffer (not a copy of an earlier one).
    bool imageIsEngineBuffer = false;
    // Kept from paint to paint, so that its memory is reused.
    FrameStretch stretch;
};
