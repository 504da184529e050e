/*
 * Builders for the shared form widgets: each sets font, size, colours and style on a new widget
 * and returns it with its Qt parent as owner. screenPosition walks the parent links.
 */
#include "windows/common/FormParts.h"

#include "widgets/button/ImageView.h"
#include "widgets/input/QMLineEdit.h"
#include "widgets/look/Look.h"

#include <QPalette>

namespace FormParts {

namespace {

constexpr int kInputHeight = 25;
constexpr int kIconSide = 35;
constexpr int kIconPadding = 7;

} // namespace

QFont pageFont()
{
    QFont font;
    font.setPixelSize(Look::kPageFontPixelSize);
    font.setWeight(0);
    return font;
}

QFont linkFont()
{
    QFont font = pageFont();
    font.setPixelSize(Look::kLinkFontPixelSize);
    return font;
}

QString linkStyle(QRgb rest, QRgb hover)
{
    return QStringLiteral("QLabel{color:%1}QLabel:hover{color:%2}").arg(Look::css(rest), Look::css(hover));
}

QMLineEdit* inputBox(QWidget* parent, const QFont& font)
{
    auto* edit = new QMLineEdit(parent);
    edit->setFont(font);
    // The text colour goes through the palette, since the style sheet below sets no text colour.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, Look::color(Look::kFormText));
    edit->setPalette(palette);
    edit->setFixedHeight(kInputHeight);
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit->setStyleSheet(
        QStringLiteral("QLineEdit{border-width:0;border-style:outset;margin-left:5;background-color:%1;}")
            .arg(Look::css(Look::kWhite)));
    return edit;
}

ImageView* iconButton(QWidget* parent, const QString& svgPath)
{
    auto* button = new ImageView(parent);
    button->setFixedSize(kIconSide, kIconSide);
    button->setRadius(100);
    button->waveCenter(true);
    button->setPadding(kIconPadding, kIconPadding, kIconPadding, kIconPadding);
    button->setSvgPixMapSrc(svgPath, kIconSide, kIconSide);
    return button;
}

ImageView* expandIconButton(QWidget* parent)
{
    return iconButton(parent, QStringLiteral(":/images/expand_more.svg"));
}

QPoint screenPosition(const QWidget* widget)
{
    QPoint at;
    // Example: a row at (10, 40) in a panel at (0, 60) in a window at (300, 200) gives (310, 300);
    // the loop stops at the window. A null widget gives (0, 0).
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        at += w->pos();
        if (w->isWindow()) {
            break;
        }
    }
    return at;
}

} // namespace FormParts
