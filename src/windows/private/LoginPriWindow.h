// Page 2 of the main window, the private-cloud login. For now the page shell:
// the cover banner at the page's size; the address form and its connection
// attempt come with the private-cloud login. GUI thread only; the main
// window is not owned.
#pragma once

#include <QSize>
#include <QWidget>

class MainWindow;
class QLabel;

class LoginPriWindow : public QWidget {
    Q_OBJECT
public:
    LoginPriWindow(QWidget* parent, const QSize& size, int radius);

    static QSize getLoginPriWindowSize() { return QSize(420, 273); }
    void setMainWindow(MainWindow* window) { mainWindow = window; }
    // Rebuilds the cover banner with another radius.
    void setRadius(int radius);
    // The main window is closing: an attempt that has not connected ends.
    void closeEvent(QCloseEvent* event) override;

private:
    MainWindow* mainWindow = nullptr;
    QLabel* banner = nullptr;
};
