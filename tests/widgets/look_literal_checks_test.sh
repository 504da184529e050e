#!/bin/sh
# The look table's checks: each form of a colour or a font size written out
# in the GUI's sources is found, and each form that takes it from the table
# (or shows no colour) passes. One planted source file per case.
#   look_literal_checks_test.sh SCRIPTS_FOLDER
set -eu
scripts=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

expect() { # check-script found|clean source-line
  mkdir -p "$scratch/src"
  printf '%s\n' "$3" >"$scratch/src/case.cpp"
  if sh "$scripts/$1" "$scratch/src" >/dev/null; then got=clean; else got=found; fi
  rm -rf "$scratch/src"
  if [ "$got" != "$2" ]; then
    echo "$1: expected $2, got $got: $3"
    failures=$((failures + 1))
  fi
}

colour=check-colour-literals.sh
while IFS= read -r line; do
  expect "$colour" found "$line"
done <<'CASES'
QColor ripple = QColor(0, 0, 0, 15);
QColor ripple(0, 0, 0, 15);
QColor ripple{0, 0, 0, 15};
painter.setPen(QColor("red"));
painter.setPen(QColor(QStringLiteral("#ccc")));
painter.setBrush(Qt::white);
painter.setPen(QPen(Qt::red, 2));
const QRgb ground = qRgba(1, 2, 3, 4);
const QColor c = QColor::fromRgb(1, 2, 3);
const QColor c = QColor::fromHsv(1, 2, 3);
colour.setRgb(1, 2, 3);
colour.setNamedColor("red");
setStyleSheet("QLabel{color:red;}");
setStyleSheet("QLabel{background: red;}");
setStyleSheet("QLabel{background-color:#ccc;}");
setStyleSheet("QLabel{color:#aabbcc;}");
setStyleSheet("QLabel{color:#80aabbcc;}");
setStyleSheet("QScrollBar{background:rgba(0,0,0,25%);}");
setStyleSheet("QLabel{background:hsl(0, 50%, 50%);}");
setStyleSheet("QLabel{border:1px solid red;}");
CASES
while IFS= read -r line; do
  expect "$colour" clean "$line"
done <<'CASES'
painter.setBrush(Look::color(Look::kPageGround));
setStyleSheet(QStringLiteral("QLabel{color:%1;}").arg(Look::css(Look::kWhite)));
setStyleSheet("QListWidget{border:0px ; background:transparent}");
setStyleSheet("QLabel{background:url(:/images/a/1.png);}");
setStyleSheet("QLineEdit:focus{border: 0px solid red;outline:none;}");
setStyleSheet("QLineEdit{border:1px solid %1;}");
setStyleSheet("QPushButton{border:none;}");
image.fill(Qt::transparent);
#include "widgets/look/Look.h"
#define QEV_ABC 1
double caretRatioX = 0.0;
CASES

fonts=check-font-size-literals.sh
while IFS= read -r line; do
  expect "$fonts" found "$line"
done <<'CASES'
font.setPixelSize(14);
font.setPointSize(9);
toast->setFontSize(14);
button->setFont(pixelFont(14));
const QFont font("Sans", 12);
setStyleSheet("QLabel{color:%1;font-size:16px;}");
CASES
while IFS= read -r line; do
  expect "$fonts" clean "$line"
done <<'CASES'
font.setPixelSize(Look::kPageFontPixelSize);
button->setFont(pixelFont(Look::kMenuFontPixelSize));
setStyleSheet(QStringLiteral("QLabel{font-size:%1px;}").arg(Look::kNoticeFontPixelSize));
QFont font(families.first());
QFont font;
CASES

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) wrong"
  exit 1
fi
