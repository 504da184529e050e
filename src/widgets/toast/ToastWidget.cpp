#include "widgets/toast/ToastWidget.h"

#include "foundation/gui/WidgetUtils.h"
#include "foundation/log/CommonLog.h"
#include "widgets/text/ShownText.h"
#include "widgets/look/Look.h"
#include "widgets/text/ElidedPrefix.h"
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
    font.setPixelSize(fontPixelSize);
    return font;
}

void ToastWidget::setAutoDelete(bool value)
{
    autoDelete = value;
}

void ToastWidget::setFontSize(int pixelSize)
{
    fontPixelSize = pixelSize;
    measuredText.clear(); // measure again in the new font
}

void ToastWidget::setTimings(const Timings& value)
{
    timings = value;
}

void ToastWidget::showMesssage(const QString& text)
{
    if (text.isEmpty()) {
        return;
    }
    history.append(text);
    // What the user is told, on the console: the only trace of it outside
    // the window (toasts carry messages, never typed input).
    CommonLog::instance()->log(NOTICE, "toast", "%s", text.toUtf8().constData());
    if (busy) {
        pending.push_back(text);
        return;
    }
    showMesssagePool(text);
}

// The fade before is stopped and deleted later: this may run inside its
// own finished signal.
QTimeLine* ToastWidget::replaceFade(int durationMs, int from, int to)
{
    if (!fade.isNull()) {
        fade->stop();
        fade->deleteLater();
    }
    fade = new QTimeLine(std::max(durationMs, 1), this);
    fade->setFrameRange(from, to);
    connect(fade, &QTimeLine::frameChanged, this, [this](int frame) {
        bubbleAlpha = frame;
        repaint();
    });
    return fade;
}

void ToastWidget::showMesssagePool(const QString& text)
{
    messageText = text;
    busy = true;
    // Sized before the first frame, so that it is not painted at the size
    // of the message before.
    measureText(text);
    raise();
    showNormal();
    QTimeLine* fadeIn = replaceFade(timings.fadeInMs, kFadeInFrom, kOpaque);
    connect(fadeIn, &QTimeLine::finished, this,
            [this] { QTimer::singleShot(holdFactor * timings.holdMs, this, &ToastWidget::showMesssagePoolEnd); });
    emit messageShown(text);
    fadeIn->start();
}

void ToastWidget::showMesssagePoolEnd()
{
    QTimeLine* fadeOut = replaceFade(timings.fadeOutMs, kOpaque, 0);
    connect(fadeOut, &QTimeLine::finished, this, &ToastWidget::afterFadeOut);
    fadeOut->start();
}

void ToastWidget::afterFadeOut()
{
    busy = false;
    if (!pending.empty()) {
        const QString next = pending.front();
        pending.erase(pending.begin());
        showMesssagePool(next);
        return;
    }
    if (autoDelete) {
        deleteLater();
    } else {
        hide();
    }
}

void ToastWidget::measureText(const QString& text)
{
    if (text.isEmpty() || (!measuredText.isEmpty() && measuredText == text)) {
        return;
    }
    measuredText = text;
    const QFont font = messageFont();
    QWidget* parent = parentWidget();
    const QString shown = parent != nullptr ? shownText(text) : fittedToScreen(shownText(text), font);
    int textWidth = WidgetUtils::getTextRect(font, shown).width();
    textLines = {shown};
    if (parent != nullptr) {
        const int wrapWidth = int(parent->width() * kWrapShare);
        if (textWidth > wrapWidth) {
            textWidth = wrapWidth;
            measureTextLines(wrapWidth);
        }
    }
    lineHeight = QFontMetrics(font).height();
    if (parent != nullptr) {
        keepLinesThatFit(parent->height(), textWidth);
    }
    blockSize = QSize(textWidth, lineHeight * textLines.size());
    const int w = blockSize.width() + 5 * horizontalPaddingUnit;
    const int h = blockSize.height() + 2 * verticalPadding;
    setFixedSize(w, h);
    if (parent != nullptr) {
        setGeometry((parent->width() - w) / 2, parent->height() - h - kWindowGap, w, h);
    }
}

void ToastWidget::measureTextLines(int maxWidth)
{
    textLines = breakIntoLines(shownText(measuredText), QFontMetrics(messageFont()), maxWidth);
}

void ToastWidget::keepLinesThatFit(int parentHeight, int maxWidth)
{
    const int room = parentHeight - 2 * kWindowGap - 2 * verticalPadding;
    const int maxLines = lineHeight > 0 ? std::max(1, room / lineHeight) : 1;
    if (textLines.size() <= maxLines) {
        return;
    }
    textLines.resize(maxLines);
    const QFontMetrics metrics(messageFont());
    const QString ellipsis(QChar(0x2026));
    QString& last = textLines.back();
    // Whole characters as the reader sees them go: a flag, a family or a
    // skin-toned emoji is several code points, and half of one would show
    // as another picture. The line starts at such a boundary of the text.
    last = elidedPrefix(last, ellipsis, [&metrics, maxWidth](const QString& candidate) {
        return metrics.horizontalAdvance(candidate) <= maxWidth;
    });
}

QString ToastWidget::fittedToScreen(const QString& text, const QFont& font) const
{
    const int screenWidth = WidgetUtils::availableSize().width();
    const int room = screenWidth - 5 * horizontalPaddingUnit;
    if (screenWidth <= 0 || room <= 0) {
        return text;
    }
    // The bubble goes by the bounding rectangle, which the last glyph's
    // overhang may make a pixel or two wider than the advance.
    const auto fits = [&font, room](const QString& candidate) {
        return WidgetUtils::getTextRect(font, candidate).width() <= room;
    };
    return fits(text) ? text : elidedPrefix(text, QString(QChar(0x2026)), fits);
}

void ToastWidget::paintEvent(QPaintEvent*)
{
    measureText(messageText);
    QPainter painter(this);
    if (blockSize.width() != 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Look::color(Look::withAlpha(Look::kBlack, bubbleAlpha)));
        painter.drawRoundedRect(rect(), kCornerRadius, kCornerRadius);
    }
    painter.setFont(messageFont());
    painter.setPen(Look::color(Look::withAlpha(Look::kWhite, bubbleAlpha)));
    const int x = (width() - blockSize.width()) / 2;
    for (int n = 0; n < textLines.size(); ++n) {
        const int baseline = int(lineHeight * 0.8 + verticalPadding + lineHeight * n);
        painter.drawText(x, baseline, textLines[n]);
    }
}
