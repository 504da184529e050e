/*
 * Shows a busy indicator: a translucent mask over the parent that fades in, and a rounded box with
 * a ring track, a spinning arc and a label. showDialog starts everything once, and later calls
 * only change the label. Two time lines drive the painting: the mask fade sets maskColor's alpha,
 * and the spinner loops endlessly, setting arcStartAngle; paintEvent reads both. dismiss works
 * once: it closes, detaches, stops both time lines and deletes the dialog later, so the object
 * must not be used afterwards.
 */
#include "widgets/dialog/ProgressDialog.h"

#include "foundation/log/CommonLog.h"
#include "widgets/look/Look.h"

#include <QPainter>
#include <QTimeLine>

namespace {

constexpr int kMaskFadeMs = 260;
constexpr int kMaskMaxAlpha = 30;
constexpr int kSpinLoopMs = 1260;
// 5760 units = one full turn in 1/16 degree per loop.
constexpr int kSpinFirstFrame = -1250;
constexpr int kSpinLastFrame = 4510;
constexpr int kBoxCornerRadius = 8;
constexpr int kRingInset = 33;
constexpr int kRingTop = 16;
// 380 sixteenths of a degree is an arc of 23.75 degrees.
constexpr int kArcSpan = 380;
constexpr int kLabelHeight = 34;

} // namespace

ProgressDialog::ProgressDialog(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("progressDialog"));
    setAttribute(Qt::WA_TranslucentBackground);
    // With a parent, it covers the parent's size as it is now; the size is fixed, so it does not
    // follow later resizes of the parent.
    if (parent != nullptr) {
        setFixedSize(parent->size());
    } else {
        setFixedSize(boxWidth, boxHeight);
    }
    hide();
}

void ProgressDialog::setRadius(int value)
{
    radius = value;
    update();
}

void ProgressDialog::showDialog(const QString& label)
{
    // A repeated call while shown creates no second pair of time lines.
    if (shown) {
        setLabel(label);
        return;
    }
    shown = true;
    labelText = label;
    CommonLog::instance()->log(NOTICE, "progress", "%s", label.toUtf8().constData());
    showNormal();

    maskFade = new QTimeLine(kMaskFadeMs, this);
    maskFade->setFrameRange(0, 100);
    connect(maskFade, &QTimeLine::frameChanged, this, [this](int frame) {
        // Frames 0 to 100 map to alpha 0 to 30; frame 50 gives 15.
        maskColor.setAlpha(static_cast<int>(kMaskMaxAlpha * static_cast<double>(frame) / 100.0));
        update();
    });
    maskFade->start();

    spinner = new QTimeLine(kSpinLoopMs, this);
    spinner->setFrameRange(kSpinFirstFrame, kSpinLastFrame);
    // A loop count of 0 repeats the spin until it is stopped.
    spinner->setLoopCount(0);
    connect(spinner, &QTimeLine::frameChanged, this, [this](int frame) {
        // Negated because Qt counts positive angles counter-clockwise, so rising frames turn the
        // arc clockwise; frame 1000 starts the arc at -62.5 degrees.
        arcStartAngle = -frame;
        update();
    });
    spinner->start();
}

void ProgressDialog::setLabel(const QString& label)
{
    // Only a changed label is logged, so repeated updates with the same text stay quiet.
    if (label != labelText) {
        CommonLog::instance()->log(NOTICE, "progress", "%s", label.toUtf8().constData());
    }
    labelText = label;
    update();
}

void ProgressDialog::dismiss()
{
    shown = false;
    if (dismissed) {
        return;
    }
    close();
    // Detached at once, so the parent stops holding it as a child before the deferred delete.
    setParent(nullptr);
    dismissed = true;
    if (maskFade != nullptr) {
        maskFade->stop();
    }
    if (spinner != nullptr) {
        spinner->stop();
    }
    deleteLater();
}

void ProgressDialog::windowMode()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
}

void ProgressDialog::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Without a parent, for example as its own window, only the box is drawn on the translucent
    // background.
    if (parentWidget() != nullptr) {
        painter.setBrush(maskColor);
        painter.drawRoundedRect(QRect(0, 0, width(), height()), radius, radius);
    }

    const QRect box((width() - boxWidth) / 2, (height() - boxHeight) / 2, boxWidth, boxHeight);
    painter.setBrush(Look::color(Look::kProgressBox));
    painter.drawRoundedRect(box, kBoxCornerRadius, kBoxCornerRadius);

    // The ring is a square of boxWidth - 66 px per side, 16 px below the box top.
    const QRect ring(box.left() + kRingInset, box.top() + kRingTop, boxWidth - 2 * kRingInset,
                     boxWidth - 2 * kRingInset);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Look::color(Look::kProgressTrack), 2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(Look::color(Look::kProgressArc), 2));
    painter.drawArc(ring, arcStartAngle, kArcSpan);

    QFont font = painter.font();
    font.setPixelSize(Look::kProgressFontPixelSize);
    painter.setFont(font);
    const int boxBottom = box.bottom();
    // The label sits top-aligned in the bottom 34 px of the box, under the ring.
    painter.drawText(QRect(box.left(), boxBottom - kLabelHeight, boxWidth, kLabelHeight),
                     Qt::AlignHCenter | Qt::AlignTop, labelText);
}
