#!/bin/sh
# The look table's checks: each form of a colour or a font size written out
# in the GUI's sources is found, and each form that takes it from the table
# (or shows no colour) passes. Each case is a planted source file of its
# own; a "\n" in a case breaks its line there (a form written across lines).
# A check runs once over all its found cases, which it must fail on and name
# each one of, and once over its clean cases, which it must pass naming none.
#   look_literal_checks_test.sh SCRIPTS_FOLDER
set -eu
scripts=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

plant() { # check-script found|clean, the cases on stdin
  mkdir -p "$scratch/$1/$2"
  awk -v folder="$scratch/$1/$2" '{
    file = folder "/case" NR ".cpp"
    gsub(/\\n/, "\n")
    print > file
    close(file)
  }'
}

newline='
'
run() { # check-script found|clean
  folder=$scratch/$1/$2
  if sh "$scripts/$1" "$folder" >"$folder.out"; then passed=yes; else passed=no; fi
  if [ "$2" = found ] && [ "$passed" = yes ]; then
    echo "$1: passed its found cases"
    failures=$((failures + 1))
  elif [ "$2" = clean ] && [ "$passed" = no ]; then
    echo "$1: failed its clean cases"
    failures=$((failures + 1))
  fi
  named=$newline$(cut -d: -f1 "$folder.out")$newline
  for planted in "$folder"/case*.cpp; do
    case "$named" in
    *"$newline$planted$newline"*) got=found ;;
    *) got=clean ;;
    esac
    if [ "$got" != "$2" ]; then
      echo "$1: expected $2, got $got:"
      cat "$planted"
      failures=$((failures + 1))
    fi
  done
}

colour=check-colour-literals.sh
plant "$colour" found <<'CASES'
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
painter.setPen(QColorConstants::White);
painter.setBrush(QColorConstants::Svg::lightblue);
const QRgb ground = 0xff112233;
constexpr QRgb kGround = 0x112233;
QRgb ground{0xFF112233};
image.fill(0xff112233);
image.setPixel(0, 0, 0x80112233);
palette.setColor(QPalette::Window, 0xffeeeeee);
QColor ripple = QColor(\n    0, 0, 0, 15);
QColor ripple(\n    0, 0, 0, 15);
QColor ripple\n    {0, 0, 0, 15};
painter.setPen(QColor(\n    "red"));
const QRgb ground =\n    0xff112233;
setStyleSheet("QLabel{color:"\n              "red;}");
setStyleSheet("QLabel{background-color: "  "red;}");
CASES
plant "$colour" clean <<'CASES'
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
image.fill(QColorConstants::Transparent);
const QRgb ground = Look::kPageGround;
painter.setPen(QColor(\n    Look::kDivider));
const int mask = 0xff;
constexpr int kStateListen = 0x0A;
const qint64 limit = 0x100000;
const bool shown = color;\nswitch (role) {\ncase color:\n    break;\n}
CASES

fonts=check-font-size-literals.sh
plant "$fonts" found <<'CASES'
font.setPixelSize(14);
font.setPointSize(9);
toast->setFontSize(14);
button->setFont(pixelFont(14));
const QFont font("Sans", 12);
setStyleSheet("QLabel{color:%1;font-size:16px;}");
constexpr int kTitleFontPixelSize = 13;
static const int kBannerFontSize = 13;
constexpr int kTitleFontPixelSize =\n    13;
int fontPixelSize = 13;
int labelFontSize{13};
double pointSize = 9.5;
Label::Label(QWidget* parent) : QLabel(parent), fontPixelSize(13) {}
setStyleSheet("QLabel{font: 13px;}");
setStyleSheet("QLabel{font: bold 13px 'Sans';}");
setStyleSheet("QLabel{font:10.5pt;}");
setStyleSheet(QStringLiteral("QLabel{font-size:%1px;}").arg(16));
setStyleSheet(QStringLiteral("QLabel{font: %1px;}").arg(16));
setStyleSheet(QStringLiteral("QLabel{color:%1;font-size:%2px;}").arg(Look::css(Look::kWhite)).arg(16));
setStyleSheet(QStringLiteral("QLabel{font-size:%1px;}")\n                  .arg(\n                      16));
font.setPixelSize(\n    14);
button->setFont(pixelFont(\n    14));
const QFont font("Sans",\n                 12);
setStyleSheet("QLabel{font-size:"\n              "16px;}");
CASES
plant "$fonts" clean <<'CASES'
font.setPixelSize(Look::kPageFontPixelSize);
button->setFont(pixelFont(Look::kMenuFontPixelSize));
setStyleSheet(QStringLiteral("QLabel{font-size:%1px;}").arg(Look::kNoticeFontPixelSize));
QFont font(families.first());
QFont font;
int fontPixelSize = Look::kToastFontPixelSize;
constexpr int kIconPixelSize = 16;
fontPixelSize = pixelSize;
return fontPixelSize == 13;
setStyleSheet(QStringLiteral("QLabel{font: %1px;}").arg(Look::kPageFontPixelSize));
setStyleSheet(QStringLiteral("QLabel{font-size:%1px;}")\n                  .arg(Look::kNoticeFontPixelSize));
setStyleSheet(QStringLiteral("QLabel{border-radius:%1px;}").arg(4));
label->setText(QString("%1 s").arg(5));
sheet = QStringLiteral("QLabel{font-size:%1px;}").arg(Look::kPageFontPixelSize);\nlabel->setText(QString("%1").arg(3));
setStyleSheet("QLabel{font-weight:600;}");
CASES

for check in "$colour" "$fonts"; do
  run "$check" found
  run "$check" clean
done

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) wrong"
  exit 1
fi
