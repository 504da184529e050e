// ImageView's painting: background, image by scale rule, ripple, label.

#include "widgets/button/ImageView.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// Black at alpha 15 of 255, a faint grey laid over the image and background.
const QColor kRippleColor(0, 0, 0, 15);

} // namespace

// Each draw step saves and restores the painter around any clip or transform, so no layer's setup
// leaks into the next.
void ImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawBackgroudColor(painter);
    drawImage(painter);
    drawWave(painter);
    drawText(painter);
}

void ImageView::drawBackgroudColor(QPainter& painter)
{
    // A transparent background paints nothing, even while shownColor_ holds a press blend.
    if (backgroundColor_ == QColor(Qt::transparent)) {
        return;
    }
    const QColor fill = shownColor_.isValid() ? shownColor_ : backgroundColor_;
    if (!fill.isValid()) {
        return;
    }
    painter.save();
    // The rounded clip is used only for a positive radius; otherwise the whole rectangle is
    // filled.
    if (clipRadius_ > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), clipRadius_, clipRadius_);
        painter.setClipPath(clip);
    }
    painter.fillRect(rect(), fill);
    painter.restore();
}

// rw and rh are the image's size over the area between the paddings; the
// painter is scaled by their inverse, so positions below are in image units.
void ImageView::drawImage(QPainter& painter)
{
    const int w = width();
    const int h = height();
    const int innerWidth = w - paddingLeft_ - paddingRight_;
    const int innerHeight = h - paddingTop_ - paddingBottom_;
    if (drawn_.isNull() || imageWidth_ <= 0 || imageHeight_ <= 0 || innerWidth <= 0 || innerHeight <= 0) {
        return; // no image, or no room for one
    }
    // Example: a 200x100 image in a 100x100 inner area gives rw 2 and rh 1, so wider_ is true and
    // ScaleCenter falls through to ScaleFitWidth.
    const double rw = double(imageWidth_) / innerWidth;
    const double rh = double(imageHeight_) / innerHeight;
    wider_ = rw > rh;

    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    IMVScaleType rule = scaleType_;
    if (rule == ScaleCenter) {
        // The image fits both ways, so it is drawn at natural size and centred, never left of or
        // above the paddings.
        if (rw <= 1 && rh <= 1) {
            painter.drawPixmap(std::max((w - imageWidth_) / 2, paddingLeft_),
                               std::max((h - imageHeight_) / 2, paddingTop_), drawn_);
            painter.restore();
            return;
        }
        rule = wider_ ? ScaleFitWidth : ScaleFitHeight;
    }
    switch (rule) {
    case ScaleFitWidth: {
        // m is the top margin in image units that centres the fitted image; for h 100, rw 2 and
        // imageHeight_ 100 it is 50, which is 25 px on screen. A negative m means the image is
        // taller than the widget, so it is shifted up by m and clipped to the widget.
        int m = int((h * rw - imageHeight_) / 2);
        if (m < 0) {
            painter.setClipRect(rect());
        }
        // A uniform scale of 1/rw makes the image exactly innerWidth wide.
        painter.scale(1 / rw, 1 / rw);
        if (m < 0) {
            painter.translate(0, m);
            m = 0;
        }
        // Paddings are turned into image units by multiplying by rw; the larger of the centring
        // margin and the top padding wins.
        painter.drawPixmap(int(std::max(0.0, paddingLeft_ * rw)), int(std::max(double(m), paddingTop_ * rw)), drawn_);
        break;
    }
    case ScaleFitHeight: {
        // The same as the width case with the axes swapped: m centres horizontally in rh units.
        int m = int((w * rh - imageWidth_) / 2);
        if (m < 0) {
            painter.setClipRect(rect());
        }
        painter.scale(1 / rh, 1 / rh);
        if (m < 0) {
            painter.translate(m, 0);
            m = 0;
        }
        painter.drawPixmap(int(std::max(double(m), paddingLeft_ * rh)), int(std::max(0.0, paddingTop_ * rh)), drawn_);
        break;
    }
    case ScaleFitXY:
        // Separate scales stretch each axis, so the image exactly fills the inner area.
        painter.scale(1 / rw, 1 / rh);
        painter.drawPixmap(int(paddingLeft_ * rw), int(paddingTop_ * rh), drawn_);
        break;
    // The rule is never ScaleCenter here, since it was replaced above.
    case ScaleCenter:
        break;
    }
    painter.restore();
}

void ImageView::drawWave(QPainter& painter)
{
    // No ripple is drawn before it has grown or when the button is not clickable.
    if (rippleRadius_ <= 0 || !clickable_) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kRippleColor);
    // Without a positive corner radius, the ripple is clipped only by the widget's own bounds.
    if (rippleCornerRadius_ > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), rippleCornerRadius_, rippleCornerRadius_);
        painter.setClipPath(clip);
    }
    painter.drawEllipse(
        QRect(rippleX_ - rippleRadius_, rippleY_ - rippleRadius_, 2 * rippleRadius_, 2 * rippleRadius_));
    painter.restore();
}

void ImageView::measureText()
{
    const QFontMetrics metrics(labelFont_);
    // The result is cached until textDirty_ is set again.
    textSize_ = QSize(metrics.horizontalAdvance(label_), metrics.ascent() - metrics.descent());
    textDirty_ = false;
}

void ImageView::drawText(QPainter& painter)
{
    if (label_.isEmpty()) {
        return;
    }
    // Measured lazily, so label or font changes only need to mark the cache dirty.
    if (textDirty_) {
        measureText();
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(fontColor_);
    painter.setFont(labelFont_);
    // x centres the text but is never left of paddingLeft_; y is the baseline, centred by the
    // measured height and never above paddingTop_.
    const int x = std::max((width() - textSize_.width()) / 2, paddingLeft_);
    const int y = std::max((height() + textSize_.height()) / 2, paddingTop_);
    painter.drawText(x, y, label_);
    painter.restore();
}
