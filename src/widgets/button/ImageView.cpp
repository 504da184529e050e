#include "widgets/button/ImageView.h"

#include "widgets/look/Look.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimeLine>

#include <algorithm>

namespace {

constexpr int kBlendMs = 130;
constexpr int kRippleMs = 1500;
// The longest a ripple may take to finish once the button is released.
constexpr int kRippleFinishMs = 89;
// A background this transparent gets 95 more alpha while pressed.
constexpr int kDimAlphaBelow = 160;
constexpr int kPressAlphaGain = 95;

qreal primaryScreenRatio()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->devicePixelRatio() : 1.0;
}

// A time line that is replaced must not be deleted at once: its own frame
// slot may be the caller.
void retire(QTimeLine* line)
{
    if (line != nullptr) {
        line->stop();
        line->deleteLater();
    }
}

} // namespace

ImageView::ImageView(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

bool ImageView::existBgColr() const
{
    return backgroundColor_.isValid() && backgroundColor_.alpha() != 0;
}

bool ImageView::isRunning(const QTimeLine* line) const
{
    return line != nullptr && line->state() == QTimeLine::Running;
}

void ImageView::setPixMapSrc(const QPixmap& pixmap)
{
    source_ = pixmap;
    if (resizedOnce_) {
        createNewPixmap();
    }
    update();
}

// Rebuilt whenever there is a source: a pixmap held by the button alone (one
// made in code and passed as a temporary) must draw as well as one that the
// pixmap cache also holds.
void ImageView::createNewPixmap()
{
    if (source_.isNull()) {
        return;
    }
    drawn_ = QPixmap();
    imageWidth_ = 0;
    imageHeight_ = 0;
    if (width() > source_.width() && height() > source_.height()) {
        drawn_ = source_;
        imageWidth_ = source_.width();
        imageHeight_ = source_.height();
        return;
    }
    const qreal dpr = primaryScreenRatio();
    const double k = std::min(double(width()) / source_.width(), double(height()) / source_.height());
    const int targetWidth = int(k * source_.width() * dpr);
    if (targetWidth <= 0) {
        return; // a collapsed button draws no image
    }
    drawn_ = source_.scaledToWidth(targetWidth, Qt::SmoothTransformation);
    drawn_.setDevicePixelRatio(dpr);
    imageWidth_ = int(drawn_.width() / dpr);
    imageHeight_ = int(drawn_.height() / dpr);
}

// The SVG replaces any bitmap source, so that a resize does not bring the
// bitmap back.
void ImageView::setSvgPixMapSrc(const QString& path, int w, int h)
{
    source_ = QPixmap();
    drawn_ = QPixmap();
    imageWidth_ = 0;
    imageHeight_ = 0;
    if (w > 0 && h > 0) {
        QPixmap rendered(2 * w, 2 * h);
        rendered.fill(Qt::transparent);
        QSvgRenderer renderer(path);
        if (renderer.isValid()) {
            QPainter painter(&rendered);
            renderer.render(&painter, QRectF(0, 0, 2 * w, 2 * h));
        }
        drawn_ = rendered;
        imageWidth_ = 2 * w;
        imageHeight_ = 2 * h;
    }
    update();
}

void ImageView::setScaleType(IMVScaleType type)
{
    if (scaleType_ != type) {
        scaleType_ = type;
        update();
    }
}

void ImageView::setPadding(int left, int top, int right, int bottom)
{
    paddingLeft_ = left;
    paddingTop_ = top;
    paddingRight_ = right;
    paddingBottom_ = bottom;
    update();
}

void ImageView::setLabel(const QString& text, const std::string& key)
{
    const QString value = text.isNull() ? QString("") : text;
    trKey_ = key;
    if (!label_.isEmpty() && label_ == value) {
        return;
    }
    textDirty_ = true;
    label_ = value;
    update();
}

void ImageView::setLabelFromTrKey(const std::string& key)
{
    setLabel(QCoreApplication::translate("QObject", key.c_str()), key);
}

void ImageView::setLabelFont(const QFont& font)
{
    labelFont_ = font;
    textDirty_ = true;
    update();
}

void ImageView::setFontColor(const QColor& color)
{
    fontColor_ = color;
    update();
}

// The shown colour is what a blend left behind; without a blend running it
// would hide the new background, so it goes.
void ImageView::setBackgroudColor(const QColor& color)
{
    backgroundColor_ = color;
    if (!isRunning(colorLine_)) {
        shownColor_ = QColor();
    }
    update();
}

void ImageView::setClickColor(const QColor& color)
{
    clickColor_ = color;
    update();
}

void ImageView::setRadius(int radius)
{
    rippleCornerRadius_ = radius;
    update();
}

void ImageView::setClipRadius(double radius)
{
    clipRadius_ = radius;
}

void ImageView::waveCenter(bool fromCentre)
{
    rippleFromCentre_ = fromCentre;
}

void ImageView::setClickable(bool clickable)
{
    clickable_ = clickable;
}

void ImageView::setClickListener(ClickFunctionPointer function)
{
    clickFunctionPointer_ = function;
}

void ImageView::setOnClickListener(ImageClickListener* listener)
{
    clickListener_ = listener;
}

void ImageView::setOnClickFunListener(ClickFunction function)
{
    clickFunction_ = std::move(function);
}

void ImageView::changeBgColorByAnim(QColor from, const QColor& to)
{
    if (!backgroundColor_.isValid()) {
        return;
    }
    if (isRunning(colorLine_)) {
        colorLine_->stop();
        if (shownColor_.isValid()) {
            from = shownColor_; // go on from where the running blend is
        }
    }
    retire(colorLine_);
    colorLine_ = new QTimeLine(kBlendMs, this);
    colorLine_->setFrameRange(0, 100);
    connect(colorLine_, &QTimeLine::frameChanged, this, [this, from, to](int frame) {
        const double f = frame / 100.0;
        auto mix = [f](int a, int b) { return int(a + f * (b - a)); };
        shownColor_ = QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()),
                             mix(from.alpha(), to.alpha()));
        update();
    });
    // A finished release blend leaves the resting colour to the background,
    // so a background set meanwhile shows.
    connect(colorLine_, &QTimeLine::finished, this, [this] {
        if (!pressed_) {
            shownColor_ = QColor();
            update();
        }
    });
    colorLine_->start();
}

void ImageView::startRipple(const QPoint& pressPos)
{
    retire(rippleLine_);
    rippleLine_ = new QTimeLine(kRippleMs, this);
    rippleLine_->setFrameRange(10, width());
    if (rippleFromCentre_) {
        rippleX_ = width() / 2;
        rippleY_ = height() / 2;
    } else {
        rippleX_ = pressPos.x();
        rippleY_ = pressPos.y();
    }
    connect(rippleLine_, &QTimeLine::frameChanged, this, &ImageView::onRippleFrame);
    rippleLine_->start();
}

void ImageView::onRippleFrame(int value)
{
    rippleRadius_ = value;
    if (existBgColr() && !pressed_ && !isRunning(colorLine_)) {
        // The release blend is over: the ripple goes with it.
        rippleLine_->stop();
        rippleRadius_ = 0;
    } else if (value == rippleLine_->endFrame() && (!hovered_ || !pressed_)) {
        rippleRadius_ = 0;
    }
    update();
}

// Without a background the ripple hurries to the full width within 89 ms.
// A ripple that already ran out (a press longer than its time line) is
// cleared here: no further frame would clear it.
void ImageView::finishRippleAfterRelease()
{
    if (!isRunning(rippleLine_)) {
        rippleRadius_ = 0;
        update();
        return;
    }
    if (existBgColr()) {
        return; // ends with the release blend, at a ripple frame
    }
    const int w = width();
    const int duration = w > 0 ? (w - rippleRadius_) * kRippleFinishMs / w : 0;
    rippleLine_->stop();
    if (duration <= 0) {
        rippleRadius_ = 0;
        update();
        return;
    }
    rippleLine_->setFrameRange(rippleRadius_, w);
    rippleLine_->setDuration(duration);
    rippleLine_->start();
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    emit mouseEvent(1);
    pressed_ = true;
    if (!clickable_) {
        return;
    }
    if (!isRunning(colorLine_)) {
        shownColor_ = QColor();
    }
    if (existBgColr()) {
        QColor target = backgroundColor_;
        if (clickColor_.isValid()) {
            target = clickColor_;
        } else if (backgroundColor_.alpha() < kDimAlphaBelow) {
            target.setAlpha(backgroundColor_.alpha() + kPressAlphaGain);
        }
        changeBgColorByAnim(backgroundColor_, target);
    }
    if (!isRunning(rippleLine_)) {
        startRipple(event->pos());
    }
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    emit mouseEvent(3);
    pressed_ = false;
    if (!clickable_) {
        return;
    }
    finishRippleAfterRelease();
    if (!shownColor_.isValid()) {
        shownColor_ = backgroundColor_;
    }
    changeBgColorByAnim(shownColor_, backgroundColor_);
    const QPoint pos = event->pos();
    if (pos.x() > 0 && pos.x() < width() && pos.y() > 0 && pos.y() < height()) {
        reportClick(event);
    }
}

// Any report may delete the button (a page closing itself): stop then.
void ImageView::reportClick(QMouseEvent* event)
{
    QPointer<ImageView> alive(this);
    if (clickFunctionPointer_ != nullptr) {
        clickFunctionPointer_(this, event);
        if (alive.isNull()) {
            return;
        }
    }
    emit clicked();
    if (alive.isNull()) {
        return;
    }
    if (clickListener_ != nullptr) {
        clickListener_->onClick(this, event);
        if (alive.isNull()) {
            return;
        }
    }
    if (clickFunction_) {
        const ClickFunction function = clickFunction_;
        function(this, event);
    }
}

void ImageView::mouseMoveEvent(QMouseEvent*)
{
    emit mouseEvent(2);
}

void ImageView::enterEvent(QEvent*)
{
    hovered_ = true;
    emit mouseEvent(0);
}

void ImageView::leaveEvent(QEvent*)
{
    hovered_ = false;
    if (rippleLine_ != nullptr && !isRunning(rippleLine_)) {
        rippleRadius_ = 0;
        update();
    }
    emit mouseEvent(-1);
}

void ImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    resizedOnce_ = true;
    createNewPixmap();
}

void ImageView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange && !trKey_.empty()) {
        setLabelFromTrKey(trKey_);
    }
    QWidget::changeEvent(event);
}

// ImageView's painting: background, image by scale rule, ripple, label.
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
    if (backgroundColor_ == QColor(Qt::transparent)) {
        return;
    }
    const QColor fill = shownColor_.isValid() ? shownColor_ : backgroundColor_;
    if (!fill.isValid()) {
        return;
    }
    painter.save();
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
    const double rw = double(imageWidth_) / innerWidth;
    const double rh = double(imageHeight_) / innerHeight;
    wider_ = rw > rh;

    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    IMVScaleType rule = scaleType_;
    if (rule == ScaleCenter) {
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
        int m = int((h * rw - imageHeight_) / 2);
        if (m < 0) {
            painter.setClipRect(rect());
        }
        painter.scale(1 / rw, 1 / rw);
        if (m < 0) {
            painter.translate(0, m);
            m = 0;
        }
        painter.drawPixmap(int(std::max(0.0, paddingLeft_ * rw)), int(std::max(double(m), paddingTop_ * rw)), drawn_);
        break;
    }
    case ScaleFitHeight: {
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
        painter.scale(1 / rw, 1 / rh);
        painter.drawPixmap(int(paddingLeft_ * rw), int(paddingTop_ * rh), drawn_);
        break;
    case ScaleCenter:
        break;
    }
    painter.restore();
}

void ImageView::drawWave(QPainter& painter)
{
    if (rippleRadius_ <= 0 || !clickable_) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Look::color(Look::kRipple));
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
    textSize_ = QSize(metrics.horizontalAdvance(label_), metrics.ascent() - metrics.descent());
    textDirty_ = false;
}

void ImageView::drawText(QPainter& painter)
{
    if (label_.isEmpty()) {
        return;
    }
    if (textDirty_) {
        measureText();
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(fontColor_);
    painter.setFont(labelFont_);
    const int x = std::max((width() - textSize_.width()) / 2, paddingLeft_);
    const int y = std::max((height() + textSize_.height()) / 2, paddingTop_);
    painter.drawText(x, y, label_);
    painter.restore();
}
