/*
 * Builds a modal-looking overlay that dims its host and centres a card with a title, a message and
 * a row of buttons, then routes button clicks out by index. The constructor lays out every widget
 * once and leaves the dialog hidden. setButtons rebuilds only the button row, and each button's
 * click goes through reportClick, which stops as soon as a report deletes the dialog. show starts
 * a time line that raises alpha, which paintEvent uses for the dim layer, and logs the question;
 * dismiss stops that time line and hides.
 */
#include "widgets/dialog/AlertDialog.h"

#include "foundation/log/CommonLog.h"
#include "widgets/look/Look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimeLine>
#include <QVBoxLayout>

namespace {

// The message label is 300 - 2 * 20 = 260 px wide, so its wrapping matches the card's inner width.
constexpr int kCardWidth = 300;
constexpr int kCardSideMargin = 20;
constexpr int kButtonGap = 15;
// The fade reaches alpha 30 of 255 over 220 ms, a light dim.
constexpr int kFadeMs = 220;
constexpr int kDimAlpha = 30;

QFont pixelFont(int pixelSize)
{
    QFont font;
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

AlertDialog::AlertDialog(QWidget* parent, int left, int top, int right, int bottom) : QWidget(parent)
{
    // Checked only in debug builds; the parent is the host the overlay covers.
    Q_ASSERT_X(parent != nullptr, "AlertDialog", "parent != nullptr");
    setObjectName("alertDialog");

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(left, top, right, bottom);
    // The card is centred in the area left inside the given margins.
    outer->setAlignment(Qt::AlignCenter);

    cardPanel = new QWidget(this);
    cardPanel->setObjectName("alertCard");
    cardPanel->setFixedWidth(kCardWidth);
    cardPanel->setAutoFillBackground(true);
    // The QWidget selector also matches the labels and buttons inside the card, so they take the
    // same white background and corner radius.
    cardPanel->setStyleSheet(
        QStringLiteral("QWidget{border-radius: 10px;background: %1;}").arg(Look::css(Look::kWhite)));
    outer->addWidget(cardPanel);

    auto* column = new QVBoxLayout(cardPanel);
    column->setContentsMargins(kCardSideMargin, 10, kCardSideMargin, 12);

    titleLabel = new QLabel(cardPanel);
    titleLabel->setObjectName("alertTitle");
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setFont(pixelFont(Look::kAlertTitleFontPixelSize));
    column->addWidget(titleLabel);

    messageLabel = new QLabel(cardPanel);
    messageLabel->setObjectName("alertMessage");
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setFixedWidth(kCardWidth - 2 * kCardSideMargin);
    messageLabel->setFont(pixelFont(Look::kAlertMessageFontPixelSize));
    messageLabel->setWordWrap(true);
    column->addWidget(messageLabel);
    column->addSpacing(5);

    buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(0); // the gaps are the 15 px spacings alone
    buttonRow->setAlignment(Qt::AlignRight);
    column->addLayout(buttonRow);

    // Stays hidden until show().
    hide();
}

void AlertDialog::setTitle(const QString& title)
{
    titleLabel->setText(title);
}

void AlertDialog::setMessage(const QString& message)
{
    messageLabel->setText(message);
}

void AlertDialog::setMessageStd(const std::string& message)
{
    setMessage(QString::fromStdString(message));
}

// The old buttons are deleted later: this may run inside one of their
// click reports.
void AlertDialog::setButtons(std::vector<QString>& texts)
{
    // takeAt(0) until empty drains the row; spacer items have no widget and are only deleted,
    // while buttons are detached from the card at once and destroyed later.
    while (QLayoutItem* item = buttonRow->takeAt(0)) {
        if (QWidget* button = item->widget()) {
            button->hide();
            button->setParent(nullptr);
            button->deleteLater();
        }
        delete item;
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        auto* button = new QPushButton(texts[i], cardPanel);
        button->setObjectName(QString("alertButton%1").arg(i));
        button->setFont(pixelFont(Look::kAlertButtonFontPixelSize));
        // Example: three texts give buttons reporting 0, 1 and 2, with two 15 px spacings between
        // them.
        const int index = int(i);
        // With this as the context, the connection ends when the dialog is destroyed.
        connect(button, &QPushButton::clicked, this, [this, index] { reportClick(index); });
        buttonRow->addWidget(button);
        if (i + 1 < texts.size()) {
            buttonRow->addSpacing(kButtonGap);
        }
    }
}

void AlertDialog::setButtonsStd(std::vector<std::string>& texts)
{
    std::vector<QString> converted;
    converted.reserve(texts.size());
    for (const std::string& text : texts) {
        converted.push_back(QString::fromStdString(text));
    }
    setButtons(converted);
}

QList<QPushButton*> AlertDialog::buttons() const
{
    QList<QPushButton*> result;
    // Spacer items give a null widget, which qobject_cast passes through as null, so only buttons
    // are returned, in row order.
    for (int i = 0; i < buttonRow->count(); ++i) {
        if (auto* button = qobject_cast<QPushButton*>(buttonRow->itemAt(i)->widget())) {
            result.append(button);
        }
    }
    return result;
}

void AlertDialog::setRadius(int value)
{
    radius = value;
    update();
}

void AlertDialog::setOnButtonClickListener(ButtonClickedListener* value)
{
    listener = value;
}

void AlertDialog::listenerButtonClick(std::function<void(int)> callback)
{
    clickCallback = std::move(callback);
}

// A report may delete the dialog (a window closing itself): stop then.
void AlertDialog::reportClick(int index)
{
    // The guard turns null if the dialog is deleted during a report, so nothing later touches
    // freed members.
    QPointer<AlertDialog> alive(this);
    if (listener != nullptr) {
        listener->onButtonCliecked(index);
        if (alive.isNull()) {
            return;
        }
    }
    emit buttonClick(index);
    if (alive.isNull()) {
        return;
    }
    if (clickCallback) {
        // Called through a copy, so a callback that replaces clickCallback does not destroy the
        // function while it is running.
        const std::function<void(int)> callback = clickCallback;
        callback(index);
    }
}

// Starts from alpha 0: the time line's first frame comes only after a tick,
// and a dialog shown again would flash at the old alpha until then.
void AlertDialog::show()
{
    // The guard is also null if the previous fade is already gone; a live one is stopped so two
    // time lines never write alpha at once.
    if (!fade.isNull()) {
        fade->stop();
        fade->deleteLater();
    }
    alpha = 0;
    // Frames 0 to 30 over 220 ms; each frame stores alpha and repaints.
    fade = new QTimeLine(kFadeMs, this);
    fade->setFrameRange(0, kDimAlpha);
    connect(fade, &QTimeLine::frameChanged, this, [this](int frame) {
        alpha = frame;
        update();
    });
    fade->start();
    // Raised above its siblings so the dim layer covers the host's other children.
    raise();
    QWidget::show();
    QStringList buttonTexts;
    for (const QPushButton* button : buttons()) {
        buttonTexts << button->text();
    }
    // What the user is asked, on the console: the only trace of it outside the window.
    CommonLog::instance()->log(NOTICE, "alert", "%s: %s [%s]", titleLabel->text().toUtf8().constData(),
                               messageLabel->text().toUtf8().constData(),
                               buttonTexts.join(QStringLiteral(" / ")).toUtf8().constData());
}

void AlertDialog::dismiss()
{
    if (!fade.isNull()) {
        fade->stop();
        fade->deleteLater();
        // Cleared so a later show or dismiss does not touch a fade already scheduled for deletion;
        // alpha keeps its value until show resets it.
        fade = nullptr;
    }
    hide();
}

void AlertDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    // The whole dialog is filled with black at the current alpha, rounded by radius.
    painter.setBrush(Look::color(Look::withAlpha(Look::kBlack, alpha)));
    painter.drawRoundedRect(rect(), radius, radius);
}

// Taken, so that the dim layer blocks clicks on the host beneath.
void AlertDialog::mousePressEvent(QMouseEvent*) {}

// Releases are taken as well, so no half of a click reaches the host.
void AlertDialog::mouseReleaseEvent(QMouseEvent*) {}
