// Page 3 of the main window, the QR-code login. For now the page shell at
// its size; the code, its presenter and the back link come with the QR-code
// login. GUI thread only; the main window is not owned.
#pragma once

#include <QSize>
#include <QWidget>

class MainWindow;

class QrLoginWindow : public QWidget {
    Q_OBJECT
public:
    QrLoginWindow(QWidget* parent, const QSize& size);

    static QSize getWindowSize() { return QSize(421, 298); }
    void setMainWindow(MainWindow* window) { mainWindow = window; }
    // Asks for a new code; the shell has none to ask for.
    void loadQrData();

private:
    MainWindow* mainWindow = nullptr;
};
