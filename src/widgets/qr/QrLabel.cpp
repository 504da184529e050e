/*
 * Paints the QR code at imageX and, when a state is set, dims the code's square and draws over it
 * either the progress text or the scanned icon with its text; setProgress and scanSuccess each
 * clear the other state. A left-button release within the code's square emits qrImageClicked.
 */
#include "widgets/qr/QrLabel.h"

#include "foundation/gui/WidgetUtils.h"
#include "widgets/look/Look.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kIconTextGap = 7;
constexpr int kDimAlpha = 180;

} // namespace

QrLabel::QrLabel(QWidget* parent) : QWidget(parent), scannedIcon(QStringLiteral(":/images/ls.png"))
{
    setObjectName(QStringLiteral("qrLabel"));
    font.setPixelSize(Look::kPageFontPixelSize);
    // Measured once: no setter changes the font or the scanned text after construction.
    scannedTextHeight = WidgetUtils::getTextRect(font, scannedText).height();
}

void QrLabel::setImage(QPixmap& pixmap)
{
    qrPixmap = pixmap;
    update();
}

void QrLabel::moveImage(int x)
{
    imageX = x;
    update();
}

void QrLabel::setProgress(bool on, const QString& text)
{
    progressText = text;
    scanned = false;
    progress = on;
    update();
}

void QrLabel::scanSuccess()
{
    scanned = true;
    progress = false;
    update();
}

// The code is taken as square: its width is used for both sides.
void QrLabel::paintDim(QPainter& painter, int side)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(Look::color(Look::withAlpha(Look::kBlack, kDimAlpha)));
    painter.drawRect(QRect(imageX, 0, side, side));
}

void QrLabel::paintEvent(QPaintEvent* /*event*/)
{
    // Nothing is painted, not even an overlay, until an image is set.
    if (qrPixmap.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setFont(font);
    painter.drawPixmap(imageX, 0, qrPixmap);
    const int side = qrPixmap.width();

    if (progress) {
        paintDim(painter, side);
        painter.setPen(Look::color(Look::kOnDarkText));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawText(QRect(imageX, 0, side, side), Qt::AlignCenter, progressText);
    } else if (scanned) {
        paintDim(painter, side);
        // Icon, gap and text are centred as one block. Example: a 200-px code, 20-px text and
        // 40-px icon give 173 px of room, the icon at top 66 and the text at top 113.
        const int available = side - scannedTextHeight - kIconTextGap;
        const int iconY = (available - scannedIcon.height()) / 2;
        const int iconX = (side - scannedIcon.width()) / 2;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(imageX + iconX, iconY, scannedIcon);
        painter.setPen(Look::color(Look::kOnDarkText));
        painter.drawText(QRect(imageX, iconY + scannedIcon.height() + kIconTextGap, side, scannedTextHeight),
                         Qt::AlignHCenter, scannedText);
    }
}

void QrLabel::mousePressEvent(QMouseEvent* /*event*/)
{
    // Consumed: the page beneath does not see presses on the code.
}

void QrLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Any release over the code counts; matching one exact column never fires.
    const int x = event->pos().x();
    // The height test uses the width as well, the code being square.
    if (event->button() == Qt::LeftButton && !qrPixmap.isNull() && x >= imageX && x < imageX + qrPixmap.width() &&
        event->pos().y() >= 0 && event->pos().y() < qrPixmap.width()) {
        emit qrImageClicked();
    }
}
