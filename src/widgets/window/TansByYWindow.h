// A frameless, transparent top-level graphics view holding two widgets as
// the faces of a card, a content face and a menu face, and flipping between
// them about the vertical axis in 500 ms. GUI thread only. The view owns its
// scene; the scene owns the proxy items and, through them, the two widgets.
#pragma once

#include <QGraphicsView>

class QGraphicsProxyWidget;
class QGraphicsScene;
class QTimeLine;

class TansByYWindow : public QGraphicsView {
    Q_OBJECT
public:
    TansByYWindow();
    ~TansByYWindow() override;

    TansByYWindow* addContentWidget(QWidget* widget);
    TansByYWindow* addMenuWidget(QWidget* widget);
    // Needs both faces; turns the menu to its back and shows the view.
    void show();
    // Flips to the menu face; nothing while the menu already shows or is coming.
    void foward();
    // Flips back to the content face; nothing before a flip to the menu.
    void back();

    QGraphicsProxyWidget* contentItem() const { return contentView; }
    QGraphicsProxyWidget* menuItem() const { return menuView; }
    QTimeLine* flipTimeLine() const { return flipLine; }

private:
    enum class Face { Content, Menu };

    void flipStep(int frame);
    static void turn(QGraphicsProxyWidget* item, qreal angle);

    QGraphicsScene* scene;
    QGraphicsProxyWidget* contentView = nullptr;
    QGraphicsProxyWidget* menuView = nullptr;
    QTimeLine* flipLine = nullptr;
    // The face the last started flip heads for, so a repeated request is not
    // restarted from its far end with the faces out of step.
    Face target = Face::Content;
};
