#include "widgets/toast/ToastWidget.h"

#include "foundation/gui/WidgetUtils.h"
#include "foundation/log/CommonLog.h"
#include "widgets/text/ShownText.h"
#include "widgets/look/Look.h"
#include "widgets/toast/CharacterEnds.h"
#include "widgets/toast/ToastLines.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimeLine>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kFadeInFrom = 10;
constexpr int kOpaque = 255;
constexpr int kCornerRadius = 6;
// The bubble keeps this gap to its window's bottom edge, and at least this
// gap to its top edge.
constexpr int kWindowGap = 30;
constexpr double kWrapShare = 0.8;

} // namespace

ToastWidget::ToastWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName("toast");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (parent == nullptr) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    }
}

QFont ToastWidget::messageFont() const
{
    QFont font;
    font.setPixelSize(fontPixelSize_);
    return font;
}

void ToastWidget::setAutoDelete(bool autoDelete)
{
    autoDelete_ = autoDelete;
}

void ToastWidget::setFontSize(int pixelSize)
{
    fontPixelSize_ = pixelSize;
    measuredText_.clear(); // measure again in the new font
}

void ToastWidget::setTimings(const Timings& timings)
{
    timings_ = timings;
}

void ToastWidget::showMesssage(const QString& text)
{
    if (text.isEmpty()) {
        return;
    }
    history_.append(text);
    // What the user is told, on the console: the only trace of it outside
    // the window (toasts carry messages, never typed input).
    CommonLog::instance()->log(NOTICE, "toast", "%s", text.toUtf8().constData());
    if (busy_) {
        pending_.push_back(text);
        return;
    }
    showMesssagePool(text);
}

// The fade before is stopped and deleted later: this may run inside its
// own finished signal.
QTimeLine* ToastWidget::replaceFade(int durationMs, int from, int to)
{
    if (!fade_.isNull()) {
        fade_->stop();
        fade_->deleteLater();
    }
    fade_ = new QTimeLine(std::max(durationMs, 1), this);
    fade_->setFrameRange(from, to);
    connect(fade_, &QTimeLine::frameChanged, this, [this](int frame) {
        alpha_ = frame;
        repaint();
    });
    return fade_;
}

void ToastWidget::showMesssagePool(const QString& text)
{
    currentText_ = text;
    busy_ = true;
    // Sized before the first frame, so that it is not painted at the size
    // of the message before.
    measureText(text);
    raise();
    showNormal();
    QTimeLine* fadeIn = replaceFade(timings_.fadeInMs, kFadeInFrom, kOpaque);
    connect(fadeIn, &QTimeLine::finished, this,
            [this] { QTimer::singleShot(holdFactor_ * timings_.holdMs, this, &ToastWidget::showMesssagePoolEnd); });
    emit messageShown(text);
    fadeIn->start();
}

void ToastWidget::showMesssagePoolEnd()
{
    QTimeLine* fadeOut = replaceFade(timings_.fadeOutMs, kOpaque, 0);
    connect(fadeOut, &QTimeLine::finished, this, &ToastWidget::afterFadeOut);
    fadeOut->start();
}

void ToastWidget::afterFadeOut()
{
    busy_ = false;
    if (!pending_.empty()) {
        const QString next = pending_.front();
        pending_.erase(pending_.begin());
        showMesssagePool(next);
        return;
    }
    if (autoDelete_) {
        deleteLater();
    } else {
        hide();
    }
}

void ToastWidget::measureText(const QString& text)
{
    if (text.isEmpty() || (!measuredText_.isEmpty() && measuredText_ == text)) {
        return;
    }
    measuredText_ = text;
    const QFont font = messageFont();
    QWidget* parent = parentWidget();
    const QString shown = parent != nullptr ? shownText(text) : fittedToScreen(shownText(text), font);
    int textWidth = WidgetUtils::getTextRect(font, shown).width();
    lines_ = {shown};
    if (parent != nullptr) {
        const int wrapWidth = int(parent->width() * kWrapShare);
        if (textWidth > wrapWidth) {
            textWidth = wrapWidth;
            measureTextLines(wrapWidth);
        }
    }
    lineHeight_ = QFontMetrics(font).height();
    if (parent != nullptr) {
        keepLinesThatFit(parent->height(), textWidth);
    }
    textBlockSize_ = QSize(textWidth, lineHeight_ * lines_.size());
    const int w = textBlockSize_.width() + 5 * horizontalPaddingUnit_;
    const int h = textBlockSize_.height() + 2 * verticalPadding_;
    setFixedSize(w, h);
    if (parent != nullptr) {
        setGeometry((parent->width() - w) / 2, parent->height() - h - kWindowGap, w, h);
    }
}

void ToastWidget::measureTextLines(int maxWidth)
{
    lines_ = breakIntoLines(shownText(measuredText_), QFontMetrics(messageFont()), maxWidth);
}

void ToastWidget::keepLinesThatFit(int parentHeight, int maxWidth)
{
    const int room = parentHeight - 2 * kWindowGap - 2 * verticalPadding_;
    const int maxLines = lineHeight_ > 0 ? std::max(1, room / lineHeight_) : 1;
    if (lines_.size() <= maxLines) {
        return;
    }
    lines_.resize(maxLines);
    const QFontMetrics metrics(messageFont());
    const QString ellipsis(QChar(0x2026));
    QString& last = lines_.back();
    // Whole characters as the reader sees them go: a flag, a family or a
    // skin-toned emoji is several code points, and half of one would show
    // as another picture. The line starts at such a boundary of the text.
    QVector<int> ends = characterEnds(last);
    while (!ends.isEmpty() && metrics.horizontalAdvance(last.left(ends.back()) + ellipsis) > maxWidth) {
        ends.removeLast();
    }
    last.truncate(ends.isEmpty() ? 0 : ends.back());
    last += ellipsis;
}

QString ToastWidget::fittedToScreen(const QString& text, const QFont& font) const
{
    const int screenWidth = WidgetUtils::availableSize().width();
    const int room = screenWidth - 5 * horizontalPaddingUnit_;
    if (screenWidth <= 0 || room <= 0) {
        return text;
    }
    const QFontMetrics metrics(font);
    QString fitted = metrics.elidedText(text, Qt::ElideRight, room);
    // Eliding goes by advance, the bubble by the bounding rectangle, which the
    // last glyph's overhang may widen by a pixel or two.
    for (int width = room; width > 0 && metrics.boundingRect(fitted).width() > room; width -= 2) {
        fitted = metrics.elidedText(text, Qt::ElideRight, width);
    }
    return fitted;
}

void ToastWidget::paintEvent(QPaintEvent*)
{
    measureText(currentText_);
    QPainter painter(this);
    if (textBlockSize_.width() != 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Look::color(Look::withAlpha(Look::kBlack, alpha_)));
        painter.drawRoundedRect(rect(), kCornerRadius, kCornerRadius);
    }
    painter.setFont(messageFont());
    painter.setPen(Look::color(Look::withAlpha(Look::kWhite, alpha_)));
    const int x = (width() - textBlockSize_.width()) / 2;
    for (int n = 0; n < lines_.size(); ++n) {
        const int baseline = int(lineHeight_ * 0.8 + verticalPadding_ + lineHeight_ * n);
        painter.drawText(x, baseline, lines_[n]);
    }
}
