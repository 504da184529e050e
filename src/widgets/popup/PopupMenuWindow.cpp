/*
 * Builds, paints and hit-tests the self-drawn pop-up menu. addItem and addLine append to the
 * parallel texts and checked lists, an empty text marking a separator, while addItem widens
 * trueWidth for the widest text. measureHeight turns the rows into cumulative bottoms that rowAt
 * and showPopup use, and paintEvent walks the rows with the same heights, so drawing and
 * hit-testing agree. A release inside reports the row under it, while a release or press outside
 * closes the menu. Closing emits closed once and schedules deletion, guarded by the destroyed
 * flag.
 */
#include "widgets/popup/PopupMenuWindow.h"

#include "widgets/look/Look.h"
#include "widgets/popup/PopupLook.h"
#include "widgets/window/WindowTranslucency.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kArrowWidth = 12;
constexpr int kArrowGap = 6;
// The width of the pen for separator lines; drawn text takes only its colour.
constexpr qreal kThinPen = 0.39370078740157477;
// The hover highlight's inset from its row on every side, which is also its corner radius.
constexpr int kFocusInset = 5;

// The font addItem measures widths with; paintEvent starts from it, only at Thin weight.
QFont rowFont()
{
    QFont font;
    font.setPixelSize(Look::kMenuFontPixelSize);
    return font;
}

} // namespace

// opaqueWindow applies only to a top-level window (no parent, or the Window flag, which Qt::Popup
// includes) when no compositor is available.
PopupMenuWindow::PopupMenuWindow(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), hasShadow(PopupLook::roundedCorners()),
      opaqueWindow((parent == nullptr || flags.testFlag(Qt::Window)) && !WindowTranslucency::available())
{
    setObjectName(QStringLiteral("popupMenu"));
    if (!opaqueWindow) {
        // The shadow is sized by the corner radius as it is before the square look may zero it
        // below.
        PopupLook::installShadow(this, cornerRadius);
    }
    if (parent == nullptr) {
        setWindowFlags(windowFlags() | Qt::Window);
        if (!opaqueWindow) {
            setAttribute(Qt::WA_TranslucentBackground);
        }
        // Square look: no room around the card and no rounded corners.
        if (!hasShadow) {
            outPadding = 0;
            cornerRadius = 0;
        }
        // Without see-through parts a margin would only cover what lies
        // beside the menu: the window is the menu's card alone, at the card's
        // own place.
        if (opaqueWindow) {
            // With the default 7-px padding, droppedMargin becomes 7 and showPopup later takes 14
            // px off a width the caller fixed.
            droppedMargin = outPadding;
            outPadding = 0;
        }
    } else {
        // A child menu draws inside its parent and keeps no margin; its corner radius stays.
        outPadding = 0;
    }
    // Tracking delivers moves without a button held, which the hover highlight needs.
    setMouseTracking(true);
    const QPixmap image(QStringLiteral(":/images/arr_right.png"));
    // A missing image leaves arrow null: paintEvent skips arrows, though addItem still reserves
    // the gap for them.
    if (!image.isNull()) {
        arrow = image.scaledToWidth(kArrowWidth, Qt::SmoothTransformation);
    }
}

PopupMenuWindow::~PopupMenuWindow()
{
    setParent(nullptr);
}

void PopupMenuWindow::addItem(const QString& text, bool isChecked, bool hasArrow)
{
    // Empty text is what marks a separator, so only addLine can add one.
    if (text.isEmpty()) {
        return;
    }
    // checked and texts grow together; paintEvent indexes checked by the row of the text.
    checked.push_back(isChecked);
    texts.push_back(text);
    if (hasArrow) {
        arrowRows.push_back(static_cast<int>(texts.size()) - 1);
    }
    const int advance = QFontMetrics(rowFont()).horizontalAdvance(text);
    // trueWidth only grows here. Example: a 100-px text with padding 7, textLeft 30 and an arrow
    // row with the 12-px arrow gives 100 + 2 * 37 + 18 + 1 = 193.
    if (advance > widestText) {
        widestText = advance;
        const int arrowSpace = arrowRows.empty() ? 0 : arrow.width() + kArrowGap;
        trueWidth = widestText + 2 * (outPadding + textLeft) + arrowSpace + 1;
    }
}

void PopupMenuWindow::addItemSTD(const std::string& text, bool isChecked, bool hasArrow)
{
    addItem(QString::fromStdString(text), isChecked, hasArrow);
}

void PopupMenuWindow::addLine()
{
    // A separator: 1 px high in measureHeight, rowAt and paintEvent, and never checked.
    texts.emplace_back();
    checked.push_back(false);
}

void PopupMenuWindow::setSelectItemLisenter(SelectPopItemListener* value)
{
    listener = value;
}

void PopupMenuWindow::setItemClickListener(std::function<void(int)> function)
{
    itemClickFunction = std::move(function);
}

void PopupMenuWindow::setCloseListener(std::function<void()> function)
{
    closeFunction = std::move(function);
}

// Rows are 36 px and separators 1 px; rowBottoms[i] is row i's bottom measured from the first
// row's top. Example: item, line, item give 36, 37, 73 and a height of 73.
int PopupMenuWindow::measureHeight()
{
    rowBottoms.clear();
    int total = 0;
    for (const QString& text : texts) {
        total += text.isEmpty() ? 1 : itemHeight;
        rowBottoms.push_back(total);
    }
    return total;
}

void PopupMenuWindow::showPopup(int x, int y)
{
    const int height = measureHeight();
    // The margin goes above and below the rows.
    setFixedHeight(height + 2 * outPadding);
    // A width the caller fixed counts the margin on both sides.
    if (droppedMargin > 0 && minimumWidth() == maximumWidth()) {
        // A fixed width of 214 with a dropped margin of 7 becomes 200, unless trueWidth is larger.
        // Clearing droppedMargin keeps a second show from taking it off again.
        setFixedWidth(std::max(trueWidth, width() - 2 * droppedMargin));
        droppedMargin = 0;
    }
    // Stepping back by the margin puts the first row's top-left corner at (x, y).
    move(x - outPadding, y - outPadding);
    show();
}

void PopupMenuWindow::dismiss()
{
    close();
    // close already schedules deletion in closeEvent; this second call then returns at once on the
    // flag.
    scheduleDeletion();
}

void PopupMenuWindow::scheduleDeletion()
{
    // The flag also keeps closeEvent from reporting a second close.
    if (destroyed) {
        return;
    }
    destroyed = true;
    // Detached so the menu's lifetime no longer follows a parent; deleteLater deletes it once
    // control is back in the event loop.
    setParent(nullptr);
    deleteLater();
}

int PopupMenuWindow::rowAt(int y) const
{
    // With bottoms 36, 37, 73: a local y of 10 is row 0, 36 is the separator (row 1) and 50 is row
    // 2, while 0 and 37 fall on boundaries and give -1.
    const int fromFirstRow = y - outPadding;
    for (size_t row = 0; row < rowBottoms.size(); ++row) {
        const int bottom = rowBottoms[row];
        if (bottom - itemHeight < fromFirstRow && fromFirstRow < bottom) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

void PopupMenuWindow::paintEvent(QPaintEvent* /*event*/)
{
    const int w = width();
    const int h = height();
    const int p = outPadding;
    // The painted width never falls below trueWidth; a wider width set from outside becomes the
    // new trueWidth.
    if (w < trueWidth) {
        // The resize this causes paints the menu again.
        setFixedWidth(trueWidth);
        return;
    }
    trueWidth = w;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    // Without translucency the whole window is filled opaque first, so the rounded corners sit on
    // the ground colour.
    if (opaqueWindow) {
        painter.fillRect(rect(), PopupLook::opaque(backgroundColor));
    }
    painter.setBrush(backgroundColor);
    // The card, inset by the margin on every side.
    painter.drawRoundedRect(QRect(p, p, w - 2 * p, h - 2 * p), cornerRadius, cornerRadius);

    QPen pen(textColor);
    pen.setWidthF(kThinPen);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QFont font = rowFont();
    font.setWeight(QFont::Thin);
    painter.setFont(font);

    // y advances by the same heights measureHeight uses, so painted rows line up with rowAt.
    int y = p;
    for (size_t row = 0; row < texts.size(); ++row) {
        const int index = static_cast<int>(row);
        if (texts[row].isEmpty()) {
            painter.drawLine(textLeft, y, w - textLeft, y);
            // The separator's pixel, as measuring and hit-testing count it.
            y += 1;
            continue;
        }
        // The highlight shows only while the pointer is inside. Its row's text switches to the
        // on-dark colour, which is reset after the row.
        if (inside && index == hoverRow) {
            drawFocusRect(painter, y);
            pen.setColor(Look::color(Look::kOnDarkText));
            painter.setPen(pen);
        }
        if (checked[row]) {
            drawSelect(painter, y);
        }
        if (std::find(arrowRows.begin(), arrowRows.end(), index) != arrowRows.end() && !arrow.isNull()) {
            // Right-aligned textLeft from the edge, vertically centred and one pixel lower.
            painter.drawPixmap(w - textLeft - arrow.width(), y + (itemHeight - arrow.height()) / 2 + 1, arrow);
        }
        // Text starts textLeft past the margin; the check mark sits in that room.
        painter.drawText(QRect(p + textLeft, y, w, itemHeight), Qt::AlignLeft | Qt::AlignVCenter, texts[row]);
        y += itemHeight;
        pen.setColor(textColor);
        painter.setPen(pen);
    }

    // The frame lies on the window edge. Antialiasing is off so that it stays one pixel wide.
    if ((!hasShadow && parentWidget() == nullptr) || opaqueWindow) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(PopupLook::frameColor());
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(0, 0, w - 1, h - 1));
    }
}

void PopupMenuWindow::drawFocusRect(QPainter& painter, int y)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hoverColor);
    const int p = outPadding;
    // In a 200-px window with a 7-px margin the highlight starts at x 12 and is 176 px wide and 26
    // px high.
    painter.drawRoundedRect(
        QRect(p + kFocusInset, y + kFocusInset, width() - 2 * kFocusInset - 2 * p, itemHeight - 2 * kFocusInset),
        kFocusInset, kFocusInset);
    painter.restore();
}

void PopupMenuWindow::drawSelect(QPainter& painter, int y)
{
    // A tick in an 11 by 9 box, centred in the row. In a 36-px row at y 0 with margin 7 the box
    // top is 14, and the tick runs from (19,17) to the corner (21,21), then up to (30,14).
    const QRect box(outPadding + 12, y + (itemHeight - checkHeight + 1) / 2, checkWidth, checkHeight);
    const QPoint start(box.x(), box.y() + static_cast<int>(0.4 * checkHeight));
    const QPoint corner(box.x() + static_cast<int>(0.26 * checkWidth), box.y() + static_cast<int>(0.8 * checkHeight));
    const QPoint end(box.x() + checkWidth, box.y());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The tick takes the current pen colour, so on a hovered row it follows the text.
    QPen pen(painter.pen().color());
    pen.setWidth(1);
    painter.setPen(pen);
    painter.drawLine(start, corner);
    painter.drawLine(corner, end);
    painter.restore();
}

void PopupMenuWindow::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // Hover changes only while the pointer is inside; -1 or the same row cause no signal and no
    // repaint.
    if (!inside) {
        return;
    }
    const int row = rowAt(event->pos().y());
    if (row == -1 || row == hoverRow) {
        return;
    }
    hoverRow = row;
    emit itemFocused(row);
    update();
}

void PopupMenuWindow::mousePressEvent(QMouseEvent* event)
{
    // A press outside the menu goes to Qt's pop-up handling, which closes it;
    // presses on the menu itself do nothing (the release selects).
    if (!rect().contains(event->pos())) {
        QWidget::mousePressEvent(event);
    }
}

void PopupMenuWindow::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // A release outside the widget, or with the pointer never inside, closes the menu without
    // reporting.
    if (!inside || !rect().contains(event->pos())) {
        dismiss();
        return;
    }
    // The row under the release itself: a release over the margin or a
    // boundary must not select the row hovered last.
    if (rowBottoms.size() != texts.size()) {
        // Rows may have been added since showPopup measured them.
        measureHeight();
    }
    const int index = rowAt(event->pos().y());
    // The menu stays open here; a receiver dismisses it. index may be -1 on a boundary or the
    // margin.
    if (listener != nullptr) {
        listener->popSelected(this, index);
    }
    emit itemClick(index);
    if (itemClickFunction) {
        itemClickFunction(index);
    }
}

void PopupMenuWindow::enterEvent(QEvent* /*event*/)
{
    inside = true;
}

void PopupMenuWindow::leaveEvent(QEvent* /*event*/)
{
    // Leaving clears the hover, so the next paint draws no highlight.
    inside = false;
    update();
    hoverRow = -1;
}

// Focus changes neither close nor repaint the menu.
void PopupMenuWindow::focusInEvent(QFocusEvent* /*event*/) {}

void PopupMenuWindow::focusOutEvent(QFocusEvent* /*event*/) {}

void PopupMenuWindow::closeEvent(QCloseEvent* event)
{
    // After deletion has been scheduled, a further close reports nothing.
    if (!destroyed) {
        emit closed();
        if (closeFunction) {
            closeFunction();
        }
    }
    scheduleDeletion();
    QWidget::closeEvent(event);
}
