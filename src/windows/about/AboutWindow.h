// Page 5 of the main window: under the cover banner the version name, a
// copyright line with the current year, the device id in a read-only box
// that can be selected and copied, and a button that opens the user
// agreement. A white "关闭" over the banner's top right corner returns to the
// page shown before.
//
// GUI thread only. Children belong to the page; the main window is not
// owned and outlives the page. The texts are read once, at construction.
#pragma once

#include <QFont>
#include <QSize>
#include <QWidget>

#include <string>

class MainWindow;
class QLabel;

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    // The copyright line shows the year given: the main window's, of the
    // day it was opened, although it builds the page only when first shown.
    AboutWindow(QWidget* parent, const QSize& size, int radius, int copyrightYear);
    ~AboutWindow() override;

    static QSize getWindowSize() { return QSize(420, 300); }
    // The pages' cover banner (LoginWindow::addCoverImage); a new parentless label.
    static QLabel* addCoverImage(QWidget* parent, int radius);
    // The user agreement on the service's passport host.
    static std::string agreementUrl();

    void setMainWindow(MainWindow* window) { mainWindow = window; }
    void setLastMainMode(int mode) { lastMainMode = mode; }
    int getLastMainMode() const { return lastMainMode; }

private:
    int radius;
    QFont font;
    int lastMainMode = -1;
    MainWindow* mainWindow = nullptr;
};
