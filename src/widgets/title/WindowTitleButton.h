// The round buttons in the top right corner of a frameless window: a disc
// that follows the hover, a white mark drawn by each button. Each acts
// on its host window when a press on it is released with the pointer still
// over it; a release after the pointer was dragged off does nothing (Qt
// delivers the Leave only after the release, so the position is checked
// too). A button without a host does nothing. GUI thread only; the host is
// not owned; a host that is deleted is forgotten.
#pragma once

#include <QPointer>
#include <QRgb>
#include <QWidget>

class QPainter;

class WindowTitleButton : public QWidget {
    Q_OBJECT
public:
    void setHost(QWidget* host) { hostWindow = host; }
    QWidget* host() const { return hostWindow; }
    bool isHovered() const { return underPointer; }

protected:
    WindowTitleButton() = default;
    virtual void actOn(QWidget* host) = 0;

    // The button's disc over its whole rectangle, antialiased, in the
    // colour for the hover state; leaves the painter without a pen.
    void paintDisc(QPainter& painter, QRgb hovered, QRgb rest) const;

    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool underPointer = false;
    QPointer<QWidget> hostWindow;
};
