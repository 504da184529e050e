// The parts the pages' forms share: the page font, the borderless input box
// of a form row, and the round button with the expand arrow beside it.
//
// GUI thread only. Each builder returns a new widget owned by its Qt parent.
#pragma once

#include <QFont>

class ImageView;
class QMLineEdit;
class QWidget;

namespace FormParts {

// The pages' text font: the page font size, the lightest weight.
QFont pageFont();

// A form row's input box: 25 px high, white, no frame, the form text colour.
QMLineEdit* inputBox(QWidget* parent, const QFont& font);

// The 35-px round button showing the expand arrow, its ripple from the
// centre.
ImageView* expandIconButton(QWidget* parent);

} // namespace FormParts
