/*
 * Lays the title bar over the content and turns mouse events, its own and those the title bar
 * forwards, into resizing, restoring and moving. A press records position, size and grab ratio;
 * moves then resize from that record or restore a maximised window, and the title bar asks canMove
 * and getMovedPoint before moving it.
 */
#include "widgets/window/BaseWindow.h"

#include "widgets/look/Look.h"
#include "widgets/title/WindowCloseButton.h"
#include "widgets/title/WindowMinButton.h"
#include "widgets/window/DragMovedWidget.h"
#include "widgets/window/WindowEdges.h"
#include "widgets/window/WindowEvent.h"
#include "widgets/title/WindowResizeBtn.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

constexpr qreal kThinPen = 0.39370078740157477;
// A maximised window is restored once a title drag goes this far.
constexpr int kRestoreDistance = 40;

} // namespace

BaseWindow::BaseWindow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("baseWindow"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);

    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);

    // The title bar moves this window and reports every mouse event here first.
    title = new DragMovedWidget(this);
    title->setObjectName(QStringLiteral("baseWindowTitle"));
    title->setFixedHeight(titleHeight());
    title->setDragEvent(this);
    title->setHost(this);
    titleLayout = new QHBoxLayout(title);
    titleLayout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    titleLayout->setContentsMargins(10, 0, 10, 0);
    titleLayout->setSpacing(16);
    titleContentLayout = new QHBoxLayout();
    titleContentLayout->setContentsMargins(0, 0, 0, 0);
    titleContentLayout->setSpacing(16);
    titleLayout->addLayout(titleContentLayout);

    // Added to the title layout after titleContentLayout, which makes them the title bar's
    // children with caller content to their left.
    auto* minButton = new WindowMinButton();
    minButton->setObjectName(QStringLiteral("baseWindowMin"));
    minButton->setFixedSize(buttonSize(), buttonSize());
    minButton->setHost(this);
    resizeButton = new WindowResizeBtn();
    resizeButton->setObjectName(QStringLiteral("baseWindowResize"));
    resizeButton->setFixedSize(buttonSize(), buttonSize());
    resizeButton->setHost(this);
    auto* closeButton = new WindowCloseButton();
    closeButton->setObjectName(QStringLiteral("baseWindowClose"));
    closeButton->setFixedSize(buttonSize(), buttonSize());
    closeButton->setHost(this);
    titleLayout->addWidget(minButton);
    titleLayout->addWidget(resizeButton);
    titleLayout->addWidget(closeButton);
    mainLayout->addWidget(title);

    contentLayout = new QVBoxLayout();
    // One pixel at the sides and bottom, where paintEvent draws the frame lines.
    contentLayout->setContentsMargins(1, 0, 1, 1);
    contentLayout->setSpacing(0);
    mainLayout->addLayout(contentLayout);
}

BaseWindow::~BaseWindow() = default;

void BaseWindow::addContent(QWidget* widget)
{
    contentLayout->addWidget(widget);
}

void BaseWindow::setWindowEvent(WindowEvent* listener)
{
    windowEvent = listener;
}

void BaseWindow::showNormal()
{
    QWidget::showNormal();
}

void BaseWindow::showMaximized()
{
    QWidget::showMaximized();
}

QSize BaseWindow::smallestSize() const
{
    // With a 6-px margin and a 35-px title: at least 13 by 41, two bands plus one pixel wide, the
    // title plus one band high.
    const QSize floor(2 * resizeMargin + 1, titleHeight() + resizeMargin);
    return minimumSize().expandedTo(minimumSizeHint()).expandedTo(floor);
}

void BaseWindow::changeSizeDir(int x, int y)
{
    // A maximised window cannot be resized, so no band applies and the cursor is reset.
    if (isMaximized()) {
        resizeDir = WindowEdges::kNone;
        setCursor(Qt::ArrowCursor);
        return;
    }
    const std::optional<int> direction = WindowEdges::directionAt(size(), QPoint(x, y), resizeMargin);
    if (!direction) {
        return;
    }
    resizeDir = static_cast<short>(*direction);
    setCursor(WindowEdges::cursorFor(resizeDir));
}

void BaseWindow::mousePressEvent(QMouseEvent* event)
{
    // The title bar passes its own events on: work in window coordinates.
    const QPoint pos = mapFromGlobal(event->globalPos());
    changeSizeDir(pos.x(), pos.y());
    // A resize starts only when the press lands in a band; its start geometry is what
    // resizedGeometry later works from.
    if (resizeDir != WindowEdges::kNone) {
        resizing = true;
        pressSize = size();
        pressWindowPosition = geometry().topLeft();
    }
    pressPosition = pos;
    // The grab point as a share of the width: x 300 in a 1200-px window gives 0.25, so after a
    // restore to 800 px getMovedPoint returns x 200. Zero width gives 0.
    pressXRatio = width() > 0 ? static_cast<float>(pos.x()) / static_cast<float>(width()) : 0.0f;
    movedPoint->setY(pos.y());
}

void BaseWindow::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = mapFromGlobal(event->globalPos());
    if (resizing) {
        const QPoint delta = event->globalPos() - pressWindowPosition;
        setGeometry(WindowEdges::resizedGeometry(resizeDir, QRect(pressWindowPosition, pressSize), geometry(), delta,
                                                 smallestSize()));
        return;
    }
    // Only while the left button is held: the title bar drags with that
    // button alone (DragMovedWidget), and mouse tracking brings moves with
    // other buttons too, so a right-button drag on the title would restore
    // the window without moving it.
    if (isMaximized() && pressPosition.y() > 0 && pressPosition.y() < titleHeight() &&
        (event->buttons() & Qt::LeftButton) &&
        (std::abs(pos.x() - pressPosition.x()) > kRestoreDistance ||
         std::abs(pos.y() - pressPosition.y()) > kRestoreDistance)) {
        showNormal();
    }
    changeSizeDir(pos.x(), pos.y());
}

void BaseWindow::mouseReleaseEvent(QMouseEvent* /*event*/)
{
    resizing = false;
    // Outside the title band, so that moves with no press never restore the window.
    pressPosition = QPoint(-1, -1);
}

void BaseWindow::leaveEvent(QEvent* /*event*/) {}

// Reached from the title bar's double-clicks as well as the window's own.
void BaseWindow::mouseDoubleClickEvent(QMouseEvent* /*event*/)
{
    if (isMaximized()) {
        showNormal();
    } else {
        showMaximized();
    }
}

// Lets the title bar move the window only while it is neither maximised nor being resized.
bool BaseWindow::canMove()
{
    return !isMaximized() && !resizing;
}

QPoint* BaseWindow::getMovedPoint()
{
    // Recomputed at each call from the current width, so a window just restored gets the grab
    // point for its new width.
    movedPoint->setX(static_cast<int>(static_cast<float>(width()) * pressXRatio));
    return movedPoint.get();
}

void BaseWindow::resizeEvent(QResizeEvent* event)
{
    // The button draws one or two squares by the maximised state, which comes with a size change.
    if (resizeButton != nullptr) {
        resizeButton->refreMode();
    }
    QWidget::resizeEvent(event);
}

void BaseWindow::closeEvent(QCloseEvent* event)
{
    if (windowEvent != nullptr) {
        windowEvent->closeEvent();
    }
    QWidget::closeEvent(event);
}

void BaseWindow::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen framePen(frameColor);
    framePen.setWidthF(kThinPen);

    // The outline is clipped to the title band; below it the sides and bottom are straight lines.
    painter.setClipRect(QRect(0, 0, width(), titleHeight()));
    painter.setPen(framePen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRect(0, 0, width() - 1, height()), radius, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Look::color(Look::kBaseWindowGround));
    // Taller than the clip by the radius, so its lower rounded corners fall outside and only the
    // top corners show round.
    painter.drawRoundedRect(QRect(1, 1, width() - 2, radius + titleHeight()), radius, radius);

    painter.setClipping(false);
    painter.setPen(framePen);
    painter.drawLine(0, titleHeight(), 0, height());
    painter.drawLine(0, height(), width(), height());
    painter.drawLine(width(), titleHeight(), width(), height());
}
