/*
 * Builds the update notice as a frameless, translucent widget that paints its own dark rounded
 * panel and sits near the bottom-right corner of the primary screen. The constructor lays out a
 * fixed-size content child holding the title, a scroll area with a plain-text message label that
 * grows with the notes, and a row of two equally wide buttons wired to the click handlers. The
 * setters only store or show values. The forced flag is read at click time, so setFocusUpdate may
 * come before or after the notice is shown. Every close, whether from a button or from outside,
 * goes through closeEvent, which runs the listener before accepting.
 */
#include "app/dialogs/UpdateDialog.h"

#include "foundation/gui/AppUtils.h"
#include "foundation/log/CommonLog.h"
#include "widgets/text/ShownText.h"
#include "widgets/look/Look.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 245;
constexpr int kScreenMargin = 6;
// The side margins also set the scroll area's width: 360 - 25 - 17 = 318 pixels.
constexpr int kLeftMargin = 25;
constexpr int kRightMargin = 17;


QPushButton* makeButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setStyleSheet(Look::skyButtonStyle());
    return button;
}

} // namespace

UpdateDialog::UpdateDialog(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("updateDialog"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    // Closed by its buttons or by a later update check alike, it never stays behind.
    setAttribute(Qt::WA_DeleteOnClose);
    // A notice, not a window of the program: once the main and session
    // windows are closed the program ends, even with a forced notice that
    // its own buttons never close.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(kWidth, kHeight);
    // When there is no primary screen the move is skipped, and the notice keeps Qt's default
    // placement.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(positionFor(screen->availableGeometry()));
    }

    // The content child has the notice's own fixed size and carries the whole layout; the notice
    // itself only paints the panel behind it.
    auto* content = new QWidget(this);
    content->setFixedSize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(kLeftMargin, 12, kRightMargin, 20);
    layout->setSpacing(0);

    titleLabel = new QLabel(QStringLiteral("更新提示"), content);
    titleLabel->setObjectName(QStringLiteral("updateTitle"));
    titleLabel->setStyleSheet(QStringLiteral("QLabel{color:%1;font-size:%2px;}")
                                  .arg(Look::css(Look::kWhite))
                                  .arg(Look::kNoticeTitleFontPixelSize));
    layout->addWidget(titleLabel);
    layout->addSpacing(5);

    const int areaWidth = kWidth - kLeftMargin - kRightMargin;
    auto* scrollArea = new QScrollArea(content);
    scrollArea->setObjectName(QStringLiteral("updateScrollArea"));
    scrollArea->setFixedWidth(areaWidth);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setStyleSheet(QStringLiteral("QScrollArea{background-color:%1}").arg(Look::css(Look::kClear)));
    scrollArea->verticalScrollBar()->setStyleSheet(QLatin1String(Look::kThinScrollBarStyle));
    messageLabel = new QLabel(scrollArea);
    messageLabel->setObjectName(QStringLiteral("updateMessage"));
    // The notes come from the service: never read as rich text.
    messageLabel->setTextFormat(Qt::PlainText);
    // With a fixed width and word wrap, the label grows only in height (318 - 5 = 313 pixels
    // wide), so the vertical scroll bar alone reaches long notes.
    messageLabel->setFixedWidth(areaWidth - 5);
    messageLabel->setWordWrap(true);
    messageLabel->setStyleSheet(QStringLiteral("QLabel{background-color:%1;font-size:%2px;color:%3}")
                                    .arg(Look::css(Look::kClear))
                                    .arg(Look::kNoticeFontPixelSize)
                                    .arg(Look::css(Look::kWhite)));
    scrollArea->setWidget(messageLabel);
    layout->addWidget(scrollArea);
    layout->addSpacing(14);

    auto* row = new QWidget(content);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(10, 0, 10, 0);
    closeButton = makeButton(QStringLiteral("关闭"), QStringLiteral("updateCloseButton"), row);
    QPushButton* updateButton = makeButton(QStringLiteral("更新"), QStringLiteral("updateButton"), row);
    // An equal stretch of 1 gives both buttons the same width on either side of the 30-pixel gap.
    rowLayout->addWidget(closeButton, 1);
    rowLayout->addSpacing(30);
    rowLayout->addWidget(updateButton, 1);
    layout->addWidget(row);

    connect(closeButton, &QPushButton::clicked, this, &UpdateDialog::onCloseClicked);
    connect(updateButton, &QPushButton::clicked, this, &UpdateDialog::onUpdateClicked);
}

// For a 1920 by 1050 available area: x = 1920 - 360 - 6 = 1554 and y = 1050 - 245 - 6 = 799.
QPoint UpdateDialog::positionFor(const QRect& available)
{
    return QPoint(available.width() - kWidth - kScreenMargin, available.height() - kHeight - kScreenMargin);
}

void UpdateDialog::setTitle(const QString& title)
{
    titleLabel->setText(title);
}

void UpdateDialog::setMessage(const QString& message)
{
    // After the new text is set, adjustSize fits the label's height to the wrapped lines, so the
    // scroll area knows how far it can scroll.
    messageLabel->setText(shownText(message));
    messageLabel->adjustSize();
}

void UpdateDialog::setDownUrl(const QString& url)
{
    downUrl = url;
}

void UpdateDialog::setCloseListener(std::function<void()> listener)
{
    closeListener = std::move(listener);
}

void UpdateDialog::setCloseButtonText(const QString& text)
{
    closeButton->setText(text);
}

void UpdateDialog::setFocusUpdate()
{
    forced = true;
}

// Reached on every close, whether from onCloseClicked, onUpdateClicked or a close from outside.
// The event is always accepted, so WA_DeleteOnClose then deletes the widget.
void UpdateDialog::closeEvent(QCloseEvent* event)
{
    if (closeListener) {
        closeListener();
    }
    event->accept();
}

// The translucent background and this pen-less fill give the notice rounded corners of radius
// pixels and no border.
void UpdateDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Look::color(Look::kDarkPanel));
    painter.drawRoundedRect(rect(), radius, radius);
}

void UpdateDialog::onCloseClicked()
{
    // In forced mode the click does nothing, and the notice stays until it is closed from outside.
    if (!forced) {
        close();
    }
}

void UpdateDialog::onUpdateClicked()
{
    // The address comes from the service: only web pages are opened.
    const QString scheme = QUrl(downUrl).scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        AppUtils::openUrlByDefaultBrower(downUrl);
    } else {
        CommonLog::instance()->log(ERROR, "UpdateDialog", "download address refused: %s", qPrintable(downUrl));
    }
    // In forced mode the page is still opened (or refused), but the notice stays on screen.
    if (forced) {
        return;
    }
    if (parentWidget()) {
        setParent(nullptr);
    }
    close();
}
