// The white central container of the main window that holds its pages:
// a rounded white rectangle with the window's corner radius, and a 1-pixel
// grey frame along its edge when the radius is 0 (no shadow shows the edge
// then). GUI thread only.
#pragma once

#include <QWidget>

class LoginContain : public QWidget {
    Q_OBJECT
public:
    LoginContain(QWidget* parent, int radius);

    void setSize(int width, int height);
    void setRadius(int radius);
    int getRadius() const { return radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int radius;
};
