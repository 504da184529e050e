/*
 * Builds a flip card from two proxies in one scene, each turned about its own vertical centre line
 * by a transform. A 500 ms timeline counts frames 0 to 180. Each frame turns the content face by
 * the frame and the menu face by the frame minus 180, and swaps the visible face once the card
 * passes edge-on at 90. foward and back only set the target face and the timeline's direction, so
 * a flip asked for midway reverses from where it stands. show must come after both widgets are
 * added, since it turns and hides the menu face.
 */
#include "widgets/window/TansByYWindow.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QTimeLine>
#include <QTransform>

namespace {

constexpr int kFlipMs = 500;
constexpr int kHalfTurn = 180;
constexpr int kEdgeOn = 90;

} // namespace

TansByYWindow::TansByYWindow() : scene(new QGraphicsScene())
{
    setObjectName(QStringLiteral("tansByYWindow"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QGraphicsView{background: transparent;border:0px}"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContentsMargins(0, 0, 0, 0);
    setScene(scene);
}

TansByYWindow::~TansByYWindow()
{
    // The scene has no parent; the view sets it free before its own members go.
    setScene(nullptr);
    delete scene;
}

TansByYWindow* TansByYWindow::addContentWidget(QWidget* widget)
{
    contentView = scene->addWidget(widget);
    return this;
}

TansByYWindow* TansByYWindow::addMenuWidget(QWidget* widget)
{
    menuView = scene->addWidget(widget);
    return this;
}

void TansByYWindow::show()
{
    Q_ASSERT_X(contentView != nullptr, "TansByYWindow::show", "mContentView");
    Q_ASSERT_X(menuView != nullptr, "TansByYWindow::show", "mMenuView");
    if (menuView != nullptr) {
        // -180 is where a flip's frame 0 puts the menu face: turned away until the card comes
        // round.
        turn(menuView, -kHalfTurn);
        menuView->hide();
    }
    QGraphicsView::show();
}

void TansByYWindow::turn(QGraphicsProxyWidget* item, qreal angle)
{
    if (item == nullptr) {
        return;
    }
    const QRectF r = item->boundingRect();
    QTransform transform;
    // Translate, rotate, translate back turns the item about its own centre; rotating alone would
    // swing it about its top left corner.
    transform.translate(r.width() / 2, r.height() / 2);
    transform.rotate(angle, Qt::YAxis);
    transform.translate(-r.width() / 2, -r.height() / 2);
    item->setTransform(transform);
}

void TansByYWindow::foward()
{
    if (flipLine == nullptr) {
        // Made on the first foward only, so a back before any foward finds it null and does
        // nothing.
        flipLine = new QTimeLine(kFlipMs, this);
        flipLine->setFrameRange(0, kHalfTurn);
        connect(flipLine, &QTimeLine::frameChanged, this, &TansByYWindow::flipStep);
    }
    if (target == Face::Menu) {
        return;
    }
    target = Face::Menu;
    flipLine->setDirection(QTimeLine::Forward);
    if (flipLine->state() != QTimeLine::Running) {
        flipLine->start();
    }
}

void TansByYWindow::back()
{
    if (flipLine == nullptr || target == Face::Content) {
        return;
    }
    target = Face::Content;
    // A running flip turns round where it is; a finished one starts from its end.
    flipLine->setDirection(QTimeLine::Backward);
    if (flipLine->state() != QTimeLine::Running) {
        flipLine->start();
    }
}

void TansByYWindow::flipStep(int frame)
{
    turn(contentView, frame);
    turn(menuView, frame - kHalfTurn);
    const bool forward = flipLine->direction() == QTimeLine::Forward;
    // Example: going forward at frame 95 the content face is past edge-on, so the menu shows;
    // going backward at frame 85 the content face returns.
    if (forward && frame >= kEdgeOn) {
        if (contentView != nullptr) {
            contentView->hide();
        }
        if (menuView != nullptr) {
            menuView->show();
        }
    } else if (!forward && frame <= kEdgeOn) {
        if (contentView != nullptr) {
            contentView->show();
        }
        if (menuView != nullptr) {
            menuView->hide();
        }
    }
}
