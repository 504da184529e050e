// The parts the pages' forms share: the page font and the links' font, the
// links' style sheet, the borderless input box of a form row, and the round
// button with an SVG icon beside it (the expand arrow), and where a row is on
// the screen, for the list that drops down under it.
//
// GUI thread only. Each builder returns a new widget owned by its Qt parent.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRgb>
#include <QString>

class ImageView;
class QMLineEdit;
class QWidget;

namespace FormParts {

// The pages' text font: the page font size, the lightest weight.
QFont pageFont();
// The page font at the size of the links and of the small texts beside
// them (the remember-password box).
QFont linkFont();
// A link label's style sheet: its colour at rest and under the pointer
// (colours of the look table).
QString linkStyle(QRgb rest, QRgb hover);

// A form row's input box: 25 px high, white, no frame, the form text colour.
QMLineEdit* inputBox(QWidget* parent, const QFont& font);

// The 35-px round button showing the SVG, its ripple from the centre.
ImageView* iconButton(QWidget* parent, const QString& svgPath);
// The same with the expand arrow.
ImageView* expandIconButton(QWidget* parent);
// The widget's position on the screen: its own position plus those of all
// its ancestors up to and including the top-level window.
QPoint screenPosition(const QWidget* widget);

} // namespace FormParts
