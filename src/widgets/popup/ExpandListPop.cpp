/*
 * Builds the history drop-down: a Qt::Popup window holding a QListWidget whose rows are shortening
 * labels, each optionally paired with an icon button. setItems creates the rows and sizes the
 * window through fitHeight, and showPop places and shows it. Clicks are mapped back to a current
 * row index through rowOf, then go to the listener, the callback and itemClick, or to
 * itemMenuClick for icons. texts, infos, rows and the list items stay index-aligned, and
 * removeItem removes from each of them. dismiss closes the pop-up and schedules its deletion once;
 * a close, an outside release and the last removal all lead there.
 */
#include "widgets/popup/ExpandListPop.h"

#include "foundation/log/CommonLog.h"
#include "widgets/button/ImageView.h"
#include "widgets/look/Look.h"
#include "widgets/popup/AdjustLengthPushButton.h"
#include "widgets/popup/ItemClick.h"
#include "widgets/popup/PopupLook.h"
#include "widgets/window/WindowTranslucency.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

// At most five rows are tall enough to show; further rows scroll inside the list.
constexpr int kVisibleRows = 5;
// Side of each icon button's square, also passed as its radius.
constexpr int kIconButtonSize = 30;

QString listStyle()
{
    // Hovered and checked rows share the grey; the list has no border or ground, so the panel
    // painted behind it shows through.
    return QStringLiteral("QListWidget{border:0px ; background:transparent}QListWidget::Item:hover{background:%1; "
                          "}QListWidget::Item:checked{background:%1; }")
        .arg(Look::css(Look::kListRowHover));
}

} // namespace

ExpandListPop::ExpandListPop(int width, QWidget* parent)
    : QWidget(parent), list(new QListWidget(this)), hasShadow(PopupLook::roundedCorners()),
      opaqueWindow(!WindowTranslucency::available()), listWidth(width)
{
    setObjectName(QStringLiteral("expandListPop"));
    // Without rounded corners there is no shadow room and no corner radius, so both offsets become
    // zero.
    if (!hasShadow) {
        margin = 0;
        radius = 0;
    }
    // The window is the list plus shadow room on both sides; e.g. a 300-px list with 10 px of room
    // makes a 320-px window.
    setFixedWidth(listWidth + 2 * shadowAround());
    list->setObjectName(QStringLiteral("expandList"));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->verticalScrollBar()->setStyleSheet(QString::fromLatin1(Look::kThinScrollBarStyle));
    list->setFixedWidth(listWidth);
    list->setStyleSheet(listStyle());
    setWindowFlags(Qt::Popup);
    // A shadow and a see-through ground only where the window system shows translucent windows;
    // otherwise paintEvent paints the window opaque.
    if (!opaqueWindow) {
        PopupLook::installShadow(this, 6);
        setAttribute(Qt::WA_TranslucentBackground);
    }
}

void ExpandListPop::setItemPadding(int left, int top, int right, int bottom)
{
    itemPaddingLeft = left;
    itemPaddingTop = top;
    itemPaddingRight = right;
    itemPaddingBottom = bottom;
}

void ExpandListPop::setItems(const QList<QString>& newTexts, const QList<ExMenuButtonInfo>& newInfos)
{
    texts = newTexts;
    infos = newInfos;
    // Icons are used only when there is exactly one info per text; any other count gives plain
    // rows.
    const bool withIcons = infos.size() == texts.size();
    for (int i = 0; i < texts.size(); ++i) {
        auto* row = new AdjustLengthPushButton();
        row->setObjectName(QStringLiteral("expandListRow%1").arg(i));
        // The row pointer is captured, not i, because removeItem shifts indices; rowOf finds the
        // current index at click time.
        connect(row, &AdjustLengthPushButton::clicked, this, [this, row] { onRowClicked(row); });
        row->setAttribute(Qt::WA_MacShowFocusRect, false);
        row->setStyleSheet(QStringLiteral("QLabel{color:%1;}").arg(Look::css(Look::kMutedText)));
        row->setFixedHeight(rowHeight);
        row->setText(texts.at(i), true);
        QPalette palette = row->palette();
        palette.setColor(QPalette::Text, Look::color(Look::kListRowText));
        row->setPalette(palette);
        // These paddings take effect at the row's next resize, when the list places it.
        row->setPadding(itemPaddingLeft, itemPaddingRight);
        row->setContentsMargins(itemPaddingLeft, itemPaddingTop, itemPaddingRight, itemPaddingBottom);
        rows.push_back(row);

        auto* item = new QListWidgetItem();
        // The item's own ground and text are transparent, so only the row widget shows.
        item->setBackground(Qt::transparent);
        item->setForeground(Qt::transparent);
        // Each item is exactly one row tall, which fitHeight relies on to size the list.
        item->setSizeHint(QSize(listWidth, rowHeight));
        list->addItem(item);

        if (!withIcons) {
            list->setItemWidget(item, row);
            continue;
        }
        const ExMenuButtonInfo& info = infos.at(i);
        auto* container = new QWidget();
        auto* layout = new QHBoxLayout(container);
        // Only the right padding sits on the container: the row label keeps its own paddings and
        // the icon stays at the right edge.
        layout->setContentsMargins(0, 0, itemPaddingRight, 0);
        layout->setSpacing(0);
        // Stretch 1 gives the label all the width the fixed-size icon leaves.
        layout->addWidget(row, 1);
        auto* icon = new ImageView();
        icon->setObjectName(QStringLiteral("expandListIcon%1").arg(i));
        icon->setFixedSize(kIconButtonSize, kIconButtonSize);
        icon->waveCenter(true);
        icon->setRadius(kIconButtonSize);
        icon->setPadding(info.paddingLeft, info.paddingTop, info.paddingRight, info.paddingBottom);
        icon->setSvgPixMapSrc(info.icon, info.iconWidth, info.iconHeight);
        connect(icon, &ImageView::clicked, this, [this, icon] { onIconClicked(icon); });
        layout->addWidget(icon);
        // The container, not the row, is the item widget here, which is why rowOf also matches a
        // clicked widget's parent.
        list->setItemWidget(item, container);
    }
    fitHeight();
}

void ExpandListPop::fitHeight()
{
    // E.g. with 40-px rows, 8 rows give min(5, 8) × 40 = 200 px of list, and 3 rows give 120.
    const int shown = std::min(kVisibleRows, static_cast<int>(texts.size())) * rowHeight;
    // The panel is the margin taller than its rows (the corner radius of it
    // above them).
    const int panelHeight = shown + margin;
    // Shadow room above and the radius below are added; in an opaque window both are zero and the
    // window is the panel alone.
    setFixedHeight(shadowAround() + panelHeight + shadowBelow());
    list->setFixedHeight(shown);
    // The list starts the radius below the panel's top, leaving the rounded corners clear.
    list->move(shadowAround(), shadowAround() + radius);
}

void ExpandListPop::showPop(int x, int y)
{
    // Expansion 1 makes paintEvent draw the panel at full height.
    expansion = 1;
    list->show();
    update();
    // x, y is where the panel goes; the window is shifted up and left by the shadow room so that
    // the panel lands there.
    move(x - shadowAround(), y - shadowAround());
    show();
}

// Without see-through parts the shadow's room would only cover what lies
// beside the panel (the field above it): the window is then the panel alone,
// at the panel's own place.
int ExpandListPop::shadowAround() const
{
    return opaqueWindow ? 0 : margin;
}

int ExpandListPop::shadowBelow() const
{
    return opaqueWindow ? 0 : radius;
}

AdjustLengthPushButton* ExpandListPop::rowLabel(int index) const
{
    // An index out of range gives null.
    if (index < 0 || index >= static_cast<int>(rows.size())) {
        return nullptr;
    }
    return rows[static_cast<size_t>(index)];
}

int ExpandListPop::rowOf(const QWidget* widget) const
{
    for (int i = 0; i < list->count(); ++i) {
        const QWidget* held = list->itemWidget(list->item(i));
        // Matching the parent covers the label and icon inside an icon row's container; a plain
        // row is the item widget itself. No match gives -1.
        if (held != nullptr && (held == widget || held == widget->parentWidget())) {
            return i;
        }
    }
    return -1;
}

void ExpandListPop::onRowClicked(const AdjustLengthPushButton* row)
{
    const int index = rowOf(row);
    // A row that is gone from the list gives -1 and is ignored.
    if (index < 0 || index >= texts.size()) {
        return;
    }
    // Receivers get a copy: they cannot change the pop-up's own list.
    QString text = texts.at(index);
    // Listener, callback and signal run in that order; any of them may remove rows or dismiss,
    // since the text was copied first.
    if (listener != nullptr) {
        listener->onItemClick(this, text, index);
    }
    if (callback) {
        callback(text, index);
    }
    emit itemClick(text, index);
}

void ExpandListPop::onIconClicked(const QWidget* button)
{
    const int index = rowOf(button);
    // Only the index is reported; the receiver decides what the icon means.
    if (index >= 0) {
        emit itemMenuClick(index);
    }
}

void ExpandListPop::removeItem(int index)
{
    if (index < 0 || index >= texts.size()) {
        CommonLog::instance()->log(ERROR, "ExpandListPop", "removeItem: no row %d of %d", index,
                                   static_cast<int>(texts.size()));
        return;
    }
    // Checked before removal, while both lists still have their old sizes.
    const bool withIcons = infos.size() == texts.size();
    texts.removeAt(index);
    if (withIcons) {
        infos.removeAt(index);
    }
    rows.erase(rows.begin() + index);
    // Qt deletes the row's widget later, so this may run inside its own click.
    delete list->takeItem(index);
    // Removing the last row closes and deletes the pop-up.
    if (texts.isEmpty()) {
        dismiss();
        return;
    }
    // Otherwise the window shrinks to the remaining rows, up to five.
    fitHeight();
}

void ExpandListPop::dismiss()
{
    // close() sends a close event whose handler calls dismiss again; the flag, set before close(),
    // makes that second call return, so deleteLater is queued once.
    if (dismissed) {
        return;
    }
    dismissed = true;
    list->hide();
    close();
    deleteLater();
}

void ExpandListPop::setItemClickListener(ItemClick* value)
{
    // Not owned here: the pointer is stored as given and called on each row click.
    listener = value;
}

void ExpandListPop::setOnItemClickCallback(ItemClickCallback value)
{
    callback = std::move(value);
}

void ExpandListPop::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (opaqueWindow) {
        // Without translucency the whole window is first filled with an opaque form of the ground,
        // so nothing unpainted shows around the rounded panel.
        painter.fillRect(rect(), PopupLook::opaque(backgroundColor));
    }
    painter.setBrush(backgroundColor);
    const int around = shadowAround();
    // E.g. a 230-px window with 10 px of room and radius 10 at expansion 1 gives (230 − 10) × 1 −
    // 10 = 210 px of panel.
    const int panelHeight = static_cast<int>(static_cast<float>(height() - around) * expansion - shadowBelow());
    painter.drawRoundedRect(QRect(around, around, width() - 2 * around, panelHeight), radius, radius);
    // Without a shadow, or in an opaque window, a 1-px frame outlines the window instead;
    // antialiasing is off so the line stays sharp.
    if (!hasShadow || opaqueWindow) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(PopupLook::frameColor());
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
    }
}

void ExpandListPop::enterEvent(QEvent* /*event*/)
{
    // inside records whether the pointer is over the pop-up, for mouseReleaseEvent.
    inside = true;
}

void ExpandListPop::leaveEvent(QEvent* /*event*/)
{
    inside = false;
}

void ExpandListPop::mousePressEvent(QMouseEvent* event)
{
    // A press outside goes to Qt's pop-up handling, which closes the pop-up.
    if (!rect().contains(event->pos())) {
        QWidget::mousePressEvent(event);
    }
}

void ExpandListPop::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the pop-up, or while the pointer is not over it, dismisses it.
    if (!inside || !rect().contains(event->pos())) {
        dismiss();
    }
}

void ExpandListPop::mouseMoveEvent(QMouseEvent* /*event*/) {}

void ExpandListPop::focusInEvent(QFocusEvent* /*event*/) {}

void ExpandListPop::focusOutEvent(QFocusEvent* /*event*/) {}

void ExpandListPop::closeEvent(QCloseEvent* event)
{
    // Every close, Qt's pop-up closing on an outside press included, dismisses; the dismissed flag
    // stops the pass that comes from dismiss's own close().
    QWidget::closeEvent(event);
    dismiss();
}
