// The drop-down list under an input field or selector: a translucent
// rounded panel with a shadow, holding a list of 33-px rows (five visible,
// more scroll), each a shortening label, optionally with an icon button.
// A row click reports the row's full text and index to the listener, the
// callback and itemClick in that order; an icon click reports itemMenuClick
// with the index. Indices are the rows' current positions.
// GUI thread only. Created with new and shown once; it deletes itself once
// dismissed (by a receiver, a release or press outside it, or removing its
// last row): callers drop their pointer then. The listener is not owned.
#pragma once

#include "widgets/look/Look.h"
#include "widgets/popup/ExMenuButtonInfo.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class AdjustLengthPushButton;
class ItemClick;
class QListWidget;

class ExpandListPop : public QWidget {
    Q_OBJECT
public:
    using ItemClickCallback = std::function<void(const QString&, int)>;

    ExpandListPop(int listWidth, QWidget* parent = nullptr);

    // Padding inside every row; call it before setItems.
    void setItemPadding(int left, int top, int right, int bottom);
    // Builds the rows, once per pop-up. Rows get icon buttons only when
    // there is one info per text.
    void setItems(const QList<QString>& texts, const QList<ExMenuButtonInfo>& infos);
    // Places the panel's top-left corner at the global point and shows.
    void showPop(int x, int y);
    void removeItem(int index);
    void dismiss();

    void setItemClickListener(ItemClick* listener);
    void setOnItemClickCallback(ItemClickCallback callback);

    QListWidget* listWidget() const { return list; }
    AdjustLengthPushButton* rowLabel(int index) const;
    int rowCount() const { return texts.size(); }

signals:
    void itemClick(QString& text, int index);
    void itemMenuClick(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void fitHeight();
    // The room the window keeps for the shadow beside and above the panel
    // (the margin), and below it (the radius); none without a compositor.
    int shadowAround() const;
    int shadowBelow() const;
    // The current position of the row holding the widget, or -1.
    int rowOf(const QWidget* widget) const;
    void onRowClicked(const AdjustLengthPushButton* row);
    void onIconClicked(const QWidget* button);

    QList<QString> texts;
    QList<ExMenuButtonInfo> infos;
    QListWidget* list;
    bool hasShadow;
    // Without a compositor: no see-through parts and no room for the shadow
    // (the window is the panel alone), the corners in the opaque ground and
    // the frame at the edge.
    bool opaqueWindow;
    std::vector<AdjustLengthPushButton*> rows;
    int rowHeight = 33;
    int itemPaddingLeft = 0;
    int itemPaddingRight = 0;
    int itemPaddingTop = 0;
    int itemPaddingBottom = 0;
    bool dismissed = false;
    int radius = 6;
    bool inside = false;
    int margin = 13;
    ItemClick* listener = nullptr;
    ItemClickCallback callback;
    float expansion = 0;
    QColor backgroundColor = Look::color(Look::kDropDownGround);
    int listWidth;
};
