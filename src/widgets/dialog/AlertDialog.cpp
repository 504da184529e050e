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

constexpr int kCardWidth = 300;
constexpr int kCardSideMargin = 20;
constexpr int kButtonGap = 15;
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
    Q_ASSERT_X(parent != nullptr, "AlertDialog", "parent != nullptr");
    setObjectName("alertDialog");

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(left, top, right, bottom);
    outer->setAlignment(Qt::AlignCenter);

    card_ = new QWidget(this);
    card_->setObjectName("alertCard");
    card_->setFixedWidth(kCardWidth);
    card_->setAutoFillBackground(true);
    card_->setStyleSheet(QStringLiteral("QWidget{border-radius: 10px;background: %1;}").arg(Look::css(Look::kWhite)));
    outer->addWidget(card_);

    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(kCardSideMargin, 10, kCardSideMargin, 12);

    titleLabel_ = new QLabel(card_);
    titleLabel_->setObjectName("alertTitle");
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_->setFont(pixelFont(Look::kAlertTitleFontPixelSize));
    column->addWidget(titleLabel_);

    messageLabel_ = new QLabel(card_);
    messageLabel_->setObjectName("alertMessage");
    messageLabel_->setTextFormat(Qt::PlainText);
    messageLabel_->setFixedWidth(kCardWidth - 2 * kCardSideMargin);
    messageLabel_->setFont(pixelFont(Look::kAlertMessageFontPixelSize));
    messageLabel_->setWordWrap(true);
    column->addWidget(messageLabel_);
    column->addSpacing(5);

    buttonRow_ = new QHBoxLayout();
    buttonRow_->setContentsMargins(0, 0, 0, 0);
    buttonRow_->setSpacing(0); // the gaps are the 15 px spacings alone
    buttonRow_->setAlignment(Qt::AlignRight);
    column->addLayout(buttonRow_);

    hide();
}

void AlertDialog::setTitle(const QString& title)
{
    titleLabel_->setText(title);
}

void AlertDialog::setMessage(const QString& message)
{
    messageLabel_->setText(message);
}

void AlertDialog::setMessageStd(const std::string& message)
{
    setMessage(QString::fromStdString(message));
}

// The old buttons are deleted later: this may run inside one of their
// click reports.
void AlertDialog::setButtons(std::vector<QString>& texts)
{
    while (QLayoutItem* item = buttonRow_->takeAt(0)) {
        if (QWidget* button = item->widget()) {
            button->hide();
            button->setParent(nullptr);
            button->deleteLater();
        }
        delete item;
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        auto* button = new QPushButton(texts[i], card_);
        button->setObjectName(QString("alertButton%1").arg(i));
        button->setFont(pixelFont(Look::kAlertButtonFontPixelSize));
        const int index = int(i);
        connect(button, &QPushButton::clicked, this, [this, index] { reportClick(index); });
        buttonRow_->addWidget(button);
        if (i + 1 < texts.size()) {
            buttonRow_->addSpacing(kButtonGap);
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
    for (int i = 0; i < buttonRow_->count(); ++i) {
        if (auto* button = qobject_cast<QPushButton*>(buttonRow_->itemAt(i)->widget())) {
            result.append(button);
        }
    }
    return result;
}

void AlertDialog::setRadius(int radius)
{
    radius_ = radius;
    update();
}

void AlertDialog::setOnButtonClickListener(ButtonClickedListener* listener)
{
    listener_ = listener;
}

void AlertDialog::listenerButtonClick(std::function<void(int)> callback)
{
    callback_ = std::move(callback);
}

// A report may delete the dialog (a window closing itself): stop then.
void AlertDialog::reportClick(int index)
{
    QPointer<AlertDialog> alive(this);
    if (listener_ != nullptr) {
        listener_->onButtonCliecked(index);
        if (alive.isNull()) {
            return;
        }
    }
    emit buttonClick(index);
    if (alive.isNull()) {
        return;
    }
    if (callback_) {
        const std::function<void(int)> callback = callback_;
        callback(index);
    }
}

// Starts from alpha 0: the time line's first frame comes only after a tick,
// and a dialog shown again would flash at the old alpha until then.
void AlertDialog::show()
{
    if (!fade_.isNull()) {
        fade_->stop();
        fade_->deleteLater();
    }
    alpha_ = 0;
    fade_ = new QTimeLine(kFadeMs, this);
    fade_->setFrameRange(0, kDimAlpha);
    connect(fade_, &QTimeLine::frameChanged, this, [this](int frame) {
        alpha_ = frame;
        update();
    });
    fade_->start();
    raise();
    QWidget::show();
    QStringList buttonTexts;
    for (const QPushButton* button : buttons()) {
        buttonTexts << button->text();
    }
    // What the user is asked, on the console: the only trace of it outside the window.
    CommonLog::instance()->log(NOTICE, "alert", "%s: %s [%s]", titleLabel_->text().toUtf8().constData(),
                               messageLabel_->text().toUtf8().constData(),
                               buttonTexts.join(QStringLiteral(" / ")).toUtf8().constData());
}

void AlertDialog::dismiss()
{
    if (!fade_.isNull()) {
        fade_->stop();
        fade_->deleteLater();
        fade_ = nullptr;
    }
    hide();
}

void AlertDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Look::color(Look::withAlpha(Look::kBlack, alpha_)));
    painter.drawRoundedRect(rect(), radius_, radius_);
}

// Taken, so that the dim layer blocks clicks on the host beneath.
void AlertDialog::mousePressEvent(QMouseEvent*) {}

void AlertDialog::mouseReleaseEvent(QMouseEvent*) {}
