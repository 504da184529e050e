// The self-painted pop-up menu: text rows 36 px high with optional check
// marks and sub-menu arrows, 1-px separators, a highlight under the pointer.
// A release over a row reports its index (separators count as rows) to the
// listener, then as itemClick, then to the item click function.
// GUI thread only. Created with new and shown once; it deletes itself once
// it closes (a receiver's dismiss, a release or a press outside it): callers
// drop their pointer then. The listener is not owned.
#pragma once

#include "widgets/look/Look.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class PopupMenuWindow : public QWidget {
    Q_OBJECT
public:
    class SelectPopItemListener {
    public:
        virtual ~SelectPopItemListener() = default;
        virtual void popSelected(PopupMenuWindow* menu, int index) = 0;
    };

    explicit PopupMenuWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Popup);
    ~PopupMenuWindow() override;

    // An empty text is ignored.
    void addItem(const QString& text, bool checked = false, bool hasArrow = false);
    void addItemSTD(const std::string& text, bool checked = false, bool hasArrow = false);
    void addLine();

    void setSelectItemLisenter(SelectPopItemListener* listener);
    void setItemClickListener(std::function<void(int)> function);
    void setCloseListener(std::function<void()> function);

    // Places the first row's top-left corner at the global point and shows.
    void showPopup(int x, int y);
    void dismiss();

    int measureHeight();
    int getTrueWidth() const { return trueWidth; }
    int getOutPadding() const { return outPadding; }
    int getItemHeight() const { return itemHeight; }
    int hoverIndex() const { return hoverRow; }

signals:
    void itemClick(int index);
    void itemFocused(int index);
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The row under a y measured from the top of the widget, or -1.
    int rowAt(int y) const;
    void drawFocusRect(QPainter& painter, int y);
    void drawSelect(QPainter& painter, int y);
    void scheduleDeletion();

    bool hasShadow;
    // A menu window (parentless or a pop-up, such as the session menu)
    // without a compositor: no see-through parts, no shadow and no shadow
    // margin (the window is the card alone), the corners in the opaque
    // ground and the frame at the edge.
    bool opaqueWindow;
    // The shadow margin an opaque parentless menu left out, until showPopup
    // takes it off the width its caller fixed.
    int droppedMargin = 0;
    std::vector<QString> texts;
    std::vector<bool> checked;
    std::vector<int> rowBottoms;
    std::function<void()> closeFunction;
    std::function<void(int)> itemClickFunction;
    int cornerRadius = 7;
    std::vector<int> arrowRows;
    QPixmap arrow;
    int widestText = 0;
    int outPadding = 7;
    int trueWidth = 0;
    SelectPopItemListener* listener = nullptr;
    bool inside = false;
    QColor backgroundColor = Look::color(Look::kMenuGround);
    QColor textColor = Look::color(Look::kMenuText);
    int itemHeight = 36;
    int textLeft = 30;
    int checkWidth = 11;
    int checkHeight = 9;
    int hoverRow = -1;
    bool destroyed = false;
    QColor hoverColor = Look::color(Look::kMenuHover);
};
