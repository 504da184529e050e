/*
 * Draws a clickable image button in four layers: background, scaled image, press ripple and
 * centred label. A press starts a colour blend toward the press colour and a ripple growing from
 * the press point. A release blends back, hurries or clears the ripple and, when it ends inside
 * the button, reports the click. The blend leaves its colour in shownColor and the ripple its
 * radius in rippleRadius, which paintEvent reads; drawn is rebuilt from source on each resize.
 */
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

// Each background blend, toward the press colour or back, lasts 130 ms and runs frames 0 to 100.
constexpr int kBlendMs = 130;
// A ripple's radius grows over 1.5 s, one frame per pixel, while the press lasts.
constexpr int kRippleMs = 1500;
// The longest a ripple may take to finish once the button is released.
constexpr int kRippleFinishMs = 89;
// A background this transparent gets 95 more alpha while pressed.
constexpr int kDimAlphaBelow = 160;
// Example: a background of alpha 100 is pressed toward alpha 195, and one of 160 or more keeps its
// alpha; a set click colour overrides both.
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
    // An invalid or fully transparent background counts as none: a press then blends nothing, and
    // the ripple runs its own time line to the end.
    return backgroundColor.isValid() && backgroundColor.alpha() != 0;
}

bool ImageView::isRunning(const QTimeLine* line) const
{
    return line != nullptr && line->state() == QTimeLine::Running;
}

void ImageView::setPixMapSrc(const QPixmap& pixmap)
{
    source = pixmap;
    // Before the first resize, the scaled copy is left to resizeEvent, which builds it from the
    // stored source.
    if (resizedOnce) {
        createNewPixmap();
    }
    update();
}

// Rebuilt whenever there is a source: a pixmap held by the button alone (one
// made in code and passed as a temporary) must draw as well as one that the
// pixmap cache also holds.
void ImageView::createNewPixmap()
{
    if (source.isNull()) {
        return;
    }
    drawn = QPixmap();
    imageWidth = 0;
    imageHeight = 0;
    if (width() > source.width() && height() > source.height()) {
        drawn = source;
        imageWidth = source.width();
        imageHeight = source.height();
        return;
    }
    const qreal dpr = primaryScreenRatio();
    // Example: a 200×100 source in a 100×100 button at ratio 2 gives k = 0.5 and a 200-pixel-wide
    // copy, with imageWidth 100 and imageHeight 50.
    const double k = std::min(double(width()) / source.width(), double(height()) / source.height());
    const int targetWidth = int(k * source.width() * dpr);
    if (targetWidth <= 0) {
        return; // a collapsed button draws no image
    }
    drawn = source.scaledToWidth(targetWidth, Qt::SmoothTransformation);
    drawn.setDevicePixelRatio(dpr);
    imageWidth = int(drawn.width() / dpr);
    imageHeight = int(drawn.height() / dpr);
}

// The SVG replaces any bitmap source, so that a resize does not bring the
// bitmap back.
void ImageView::setSvgPixMapSrc(const QString& path, int w, int h)
{
    source = QPixmap();
    drawn = QPixmap();
    imageWidth = 0;
    imageHeight = 0;
    // The SVG is rendered at twice the asked size, and imageWidth and imageHeight keep that
    // doubled size for drawImage's scale rule; 16×16 gives 32×32.
    if (w > 0 && h > 0) {
        QPixmap rendered(2 * w, 2 * h);
        rendered.fill(Qt::transparent);
        QSvgRenderer renderer(path);
        if (renderer.isValid()) {
            QPainter painter(&rendered);
            renderer.render(&painter, QRectF(0, 0, 2 * w, 2 * h));
        }
        drawn = rendered;
        imageWidth = 2 * w;
        imageHeight = 2 * h;
    }
    update();
}

void ImageView::setScaleType(IMVScaleType type)
{
    if (scaleType != type) {
        scaleType = type;
        update();
    }
}

void ImageView::setPadding(int left, int top, int right, int bottom)
{
    paddingLeft = left;
    paddingTop = top;
    paddingRight = right;
    paddingBottom = bottom;
    update();
}

void ImageView::setLabel(const QString& text, const std::string& key)
{
    // A null text is stored as empty, and the key is stored even when the text is unchanged, so
    // the next language change retranslates from it.
    const QString value = text.isNull() ? QString("") : text;
    trKey = key;
    if (!labelText.isEmpty() && labelText == value) {
        return;
    }
    textDirty = true;
    labelText = value;
    update();
}

void ImageView::setLabelFromTrKey(const std::string& key)
{
    setLabel(QCoreApplication::translate("QObject", key.c_str()), key);
}

void ImageView::setLabelFont(const QFont& font)
{
    labelFont = font;
    textDirty = true;
    update();
}

void ImageView::setFontColor(const QColor& color)
{
    fontColor = color;
    update();
}

// The shown colour is what a blend left behind; without a blend running it
// would hide the new background, so it goes.
void ImageView::setBackgroudColor(const QColor& color)
{
    backgroundColor = color;
    if (!isRunning(colorLine)) {
        shownColor = QColor();
    }
    update();
}

void ImageView::setClickColor(const QColor& color)
{
    clickColor = color;
    update();
}

void ImageView::setRadius(int radius)
{
    rippleCornerRadius = radius;
    update();
}

void ImageView::setClipRadius(double radius)
{
    // Only the background is clipped to these corners; the ripple is clipped by setRadius's value,
    // and no repaint is asked for here.
    clipRadius = radius;
}

void ImageView::waveCenter(bool fromCentre)
{
    rippleFromCentre = fromCentre;
}

void ImageView::setClickable(bool value)
{
    // A button that is not clickable still emits mouseEvent and tracks pressed, but shows no
    // ripple, blends nothing and reports no click.
    clickable = value;
}

void ImageView::setClickListener(ClickFunctionPointer function)
{
    clickFunctionPointer = function;
}

void ImageView::setOnClickListener(ImageClickListener* listener)
{
    clickListener = listener;
}

void ImageView::setOnClickFunListener(ClickFunction function)
{
    clickFunction = std::move(function);
}

void ImageView::changeBgColorByAnim(QColor from, const QColor& to)
{
    if (!backgroundColor.isValid()) {
        return;
    }
    // Example: a release 60 ms into the press blend starts the way back from the colour reached so
    // far, not from the full press colour.
    if (isRunning(colorLine)) {
        colorLine->stop();
        if (shownColor.isValid()) {
            from = shownColor; // go on from where the running blend is
        }
    }
    retire(colorLine);
    colorLine = new QTimeLine(kBlendMs, this);
    colorLine->setFrameRange(0, 100);
    connect(colorLine, &QTimeLine::frameChanged, this, [this, from, to](int frame) {
        // Each channel, alpha included, moves linearly and is truncated: red going from 0 to 200
        // gives 50 at frame 25.
        const double f = frame / 100.0;
        auto mix = [f](int a, int b) { return int(a + f * (b - a)); };
        shownColor = QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()),
                            mix(from.alpha(), to.alpha()));
        update();
    });
    // A finished release blend leaves the resting colour to the background,
    // so a background set meanwhile shows.
    connect(colorLine, &QTimeLine::finished, this, [this] {
        if (!pressed) {
            shownColor = QColor();
            update();
        }
    });
    colorLine->start();
}

void ImageView::startRipple(const QPoint& pressPos)
{
    retire(rippleLine);
    rippleLine = new QTimeLine(kRippleMs, this);
    // Frames are radii in pixels, from 10 to the width at press time; a later resize leaves the
    // range as it was.
    rippleLine->setFrameRange(10, width());
    if (rippleFromCentre) {
        rippleX = width() / 2;
        rippleY = height() / 2;
    } else {
        rippleX = pressPos.x();
        rippleY = pressPos.y();
    }
    connect(rippleLine, &QTimeLine::frameChanged, this, &ImageView::onRippleFrame);
    rippleLine->start();
}

void ImageView::onRippleFrame(int value)
{
    rippleRadius = value;
    // With a background, the ripple ends when the release blend does, often well before its last
    // frame.
    if (existBgColr() && !pressed && !isRunning(colorLine)) {
        // The release blend is over: the ripple goes with it.
        rippleLine->stop();
        rippleRadius = 0;
    } else if (value == rippleLine->endFrame() && (!hovered || !pressed)) {
        rippleRadius = 0;
    }
    update();
}

// Without a background the ripple hurries to the full width within 89 ms.
// A ripple that already ran out (a press longer than its time line) is
// cleared here: no further frame would clear it.
void ImageView::finishRippleAfterRelease()
{
    if (!isRunning(rippleLine)) {
        rippleRadius = 0;
        update();
        return;
    }
    if (existBgColr()) {
        return; // ends with the release blend, at a ripple frame
    }
    const int w = width();
    // Example: at width 200 and radius 50, the rest takes (200 − 50) × 89 / 200 = 66 ms; a radius
    // already at the width gives 0 and clears at once.
    const int duration = w > 0 ? (w - rippleRadius) * kRippleFinishMs / w : 0;
    rippleLine->stop();
    if (duration <= 0) {
        rippleRadius = 0;
        update();
        return;
    }
    rippleLine->setFrameRange(rippleRadius, w);
    rippleLine->setDuration(duration);
    rippleLine->start();
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    // The mouseEvent codes are 0 enter, 1 press, 2 move, 3 release and −1 leave; they go out
    // before the clickable check.
    emit mouseEvent(1);
    pressed = true;
    if (!clickable) {
        return;
    }
    // A colour left by a finished blend is dropped, but a running blend's colour is kept, and the
    // press blend goes on from it.
    if (!isRunning(colorLine)) {
        shownColor = QColor();
    }
    if (existBgColr()) {
        QColor target = backgroundColor;
        if (clickColor.isValid()) {
            target = clickColor;
        } else if (backgroundColor.alpha() < kDimAlphaBelow) {
            target.setAlpha(backgroundColor.alpha() + kPressAlphaGain);
        }
        changeBgColorByAnim(backgroundColor, target);
    }
    if (!isRunning(rippleLine)) {
        startRipple(event->pos());
    }
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    emit mouseEvent(3);
    pressed = false;
    if (!clickable) {
        return;
    }
    finishRippleAfterRelease();
    if (!shownColor.isValid()) {
        shownColor = backgroundColor;
    }
    changeBgColorByAnim(shownColor, backgroundColor);
    const QPoint pos = event->pos();
    // Strict bounds: a release on the edge pixels or outside, as after dragging off, reports no
    // click.
    if (pos.x() > 0 && pos.x() < width() && pos.y() > 0 && pos.y() < height()) {
        reportClick(event);
    }
}

// Any report may delete the button (a page closing itself): stop then.
void ImageView::reportClick(QMouseEvent* event)
{
    // Reports go in a fixed order: function pointer, clicked signal, listener object, then
    // std::function. Once the button is deleted, the rest are skipped.
    QPointer<ImageView> alive(this);
    if (clickFunctionPointer != nullptr) {
        clickFunctionPointer(this, event);
        if (alive.isNull()) {
            return;
        }
    }
    emit clicked();
    if (alive.isNull()) {
        return;
    }
    if (clickListener != nullptr) {
        clickListener->onClick(this, event);
        if (alive.isNull()) {
            return;
        }
    }
    if (clickFunction) {
        const ClickFunction function = clickFunction;
        function(this, event);
    }
}

void ImageView::mouseMoveEvent(QMouseEvent*)
{
    emit mouseEvent(2);
}

void ImageView::enterEvent(QEvent*)
{
    hovered = true;
    emit mouseEvent(0);
}

void ImageView::leaveEvent(QEvent*)
{
    hovered = false;
    // A circle held at full width by a long press is cleared on leaving; a running ripple clears
    // itself at its last frame.
    if (rippleLine != nullptr && !isRunning(rippleLine)) {
        rippleRadius = 0;
        update();
    }
    emit mouseEvent(-1);
}

void ImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    resizedOnce = true;
    createNewPixmap();
}

void ImageView::changeEvent(QEvent* event)
{
    // Only a label set with a key is retranslated; text set with an empty key stays as given.
    if (event->type() == QEvent::LanguageChange && !trKey.empty()) {
        setLabelFromTrKey(trKey);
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
    // A background set to Qt::transparent paints nothing, even while a blend colour is held.
    if (backgroundColor == QColor(Qt::transparent)) {
        return;
    }
    const QColor fill = shownColor.isValid() ? shownColor : backgroundColor;
    if (!fill.isValid()) {
        return;
    }
    painter.save();
    if (clipRadius > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), clipRadius, clipRadius);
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
    const int innerWidth = w - paddingLeft - paddingRight;
    const int innerHeight = h - paddingTop - paddingBottom;
    if (drawn.isNull() || imageWidth <= 0 || imageHeight <= 0 || innerWidth <= 0 || innerHeight <= 0) {
        return; // no image, or no room for one
    }
    const double rw = double(imageWidth) / innerWidth;
    const double rh = double(imageHeight) / innerHeight;
    // Example: a 100×50 image in a 50×50 inner area gives rw = 2 and rh = 1, so it counts as
    // wider, and ScaleCenter falls back to fitting the width.
    wider = rw > rh;

    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    IMVScaleType rule = scaleType;
    if (rule == ScaleCenter) {
        // An image that fits the inner area is centred at its own size, but never left of or above
        // the paddings.
        if (rw <= 1 && rh <= 1) {
            painter.drawPixmap(std::max((w - imageWidth) / 2, paddingLeft), std::max((h - imageHeight) / 2, paddingTop),
                               drawn);
            painter.restore();
            return;
        }
        rule = wider ? ScaleFitWidth : ScaleFitHeight;
    }
    switch (rule) {
    case ScaleFitWidth: {
        // m is the centring margin in image units: a 100-high button with rw = 2 and a 100-high
        // image gives m = 50, drawn 25 pixels down. A negative m shifts the image up and clips it.
        int m = int((h * rw - imageHeight) / 2);
        if (m < 0) {
            painter.setClipRect(rect());
        }
        painter.scale(1 / rw, 1 / rw);
        if (m < 0) {
            painter.translate(0, m);
            m = 0;
        }
        painter.drawPixmap(int(std::max(0.0, paddingLeft * rw)), int(std::max(double(m), paddingTop * rw)), drawn);
        break;
    }
    case ScaleFitHeight: {
        int m = int((w * rh - imageWidth) / 2);
        if (m < 0) {
            painter.setClipRect(rect());
        }
        painter.scale(1 / rh, 1 / rh);
        if (m < 0) {
            painter.translate(m, 0);
            m = 0;
        }
        painter.drawPixmap(int(std::max(double(m), paddingLeft * rh)), int(std::max(0.0, paddingTop * rh)), drawn);
        break;
    }
    case ScaleFitXY:
        // Each axis scales on its own, so the image fills the inner area and may be stretched.
        painter.scale(1 / rw, 1 / rh);
        painter.drawPixmap(int(paddingLeft * rw), int(paddingTop * rh), drawn);
        break;
    case ScaleCenter:
        break;
    }
    painter.restore();
}

void ImageView::drawWave(QPainter& painter)
{
    if (rippleRadius <= 0 || !clickable) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Look::color(Look::kRipple));
    if (rippleCornerRadius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), rippleCornerRadius, rippleCornerRadius);
        painter.setClipPath(clip);
    }
    painter.drawEllipse(QRect(rippleX - rippleRadius, rippleY - rippleRadius, 2 * rippleRadius, 2 * rippleRadius));
    painter.restore();
}

void ImageView::measureText()
{
    const QFontMetrics metrics(labelFont);
    // Height is ascent minus descent, for example 12 − 3 = 9, which drawText uses to place the
    // baseline.
    textSize = QSize(metrics.horizontalAdvance(labelText), metrics.ascent() - metrics.descent());
    textDirty = false;
}

void ImageView::drawText(QPainter& painter)
{
    if (labelText.isEmpty()) {
        return;
    }
    if (textDirty) {
        measureText();
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(fontColor);
    painter.setFont(labelFont);
    const int x = std::max((width() - textSize.width()) / 2, paddingLeft);
    // y is the baseline: a 40-high button and a text height of 9 give (40 + 9) / 2 = 24.
    const int y = std::max((height() + textSize.height()) / 2, paddingTop);
    painter.drawText(x, y, labelText);
    painter.restore();
}
