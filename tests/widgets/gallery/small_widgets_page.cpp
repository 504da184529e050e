// QMLineEdit with a translated placeholder and with text, ClickedLabel and
// the title buttons at rest and under the pointer.

#include "Gallery.h"

#include "widgets/input/ClickedLabel.h"
#include "widgets/input/QMLineEdit.h"
#include "widgets/title/WindowCloseButton.h"
#include "widgets/title/WindowMinButton.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>

namespace {

// Puts the button in a blue bar with 8 px margins, so the title buttons are shot against a
// coloured banner. The object name limits the style sheet to the bar itself, and
// WA_StyledBackground makes the plain QWidget paint it. adjustSize shrinks the bar to 21 + 2 x 8 =
// 37 px square.
QWidget* onBanner(QWidget* host, QWidget* button)
{
    auto* bar = new QWidget(host);
    bar->setObjectName("bar");
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet("QWidget#bar{background:#2f6bff;}");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 8, 8);
    button->setFixedSize(21, 21);
    row->addWidget(button);
    bar->adjustSize();
    bar->show();
    return bar;
}

// Sends only an Enter event, with no mouse move, and this is the state shot as "hovered".
void hover(QWidget* widget)
{
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(widget, &enter);
}

} // namespace

QEV_GALLERY_PAGE(small_widgets)
{
    QWidget* host = gallery.host();

    auto* edit = new QMLineEdit(host);
    edit->setFixedSize(330, 25);
    edit->setPlaceholderTextFromTr(QObject::tr("pl_input_pwd"), "pl_input_pwd");
    edit->show();
    gallery.shoot(edit, "line_edit_placeholder");
    edit->setText("user@example.com");
    gallery.shoot(edit, "line_edit_text");

    auto* label = new ClickedLabel(host);
    label->setText(QString::fromUtf8("忘记密码?"));
    label->setStyleSheet("color:#2f6bff;");
    label->adjustSize();
    label->show();
    gallery.shoot(label, "clicked_label");

    // The buttons are created without a parent; adding them to the bar's layout reparents them
    // into the bar.
    auto* minimise = new WindowMinButton();
    QWidget* minBar = onBanner(host, minimise);
    gallery.shoot(minBar, "min_rest");
    hover(minimise);
    gallery.shoot(minBar, "min_hovered");

    auto* close = new WindowCloseButton();
    QWidget* closeBar = onBanner(host, close);
    gallery.shoot(closeBar, "close_rest");
    hover(close);
    gallery.shoot(closeBar, "close_hovered");
}
