// Page 4 of the main window, the choice of a remote desktop after a login
// that lists several. For now the page shell: the cover banner and the data
// the login hands it; the chooser and its connection attempt come with the
// selection page. GUI thread only; the main window is not owned.
#pragma once

#include "service/pojo/RMCConnectInfo.h"

#include <QSize>
#include <QWidget>

#include <string>
#include <vector>

class MainWindow;
class QLabel;

class AccountSelectWindow : public QWidget {
    Q_OBJECT
public:
    AccountSelectWindow(QWidget* parent, const QSize& size, int radius);

    static QSize windowSize() { return QSize(420, 286); }
    void setMainWindow(MainWindow* window) { mainWindow = window; }
    // The user id and the remote desktops of a login; the list is not empty.
    void setData(const std::string& userId, const std::vector<RMCConnectInfo>& desktops);
    // Rebuilds the cover banner with another radius.
    void setRadius(int radius);
    // The main window is closing: an attempt that has not connected ends.
    void closeEvent(QCloseEvent* event) override;

    const std::string& getUserId() const { return userId; }
    const std::vector<RMCConnectInfo>& getDesktops() const { return desktops; }

private:
    MainWindow* mainWindow = nullptr;
    QLabel* banner = nullptr;
    std::string userId;
    std::vector<RMCConnectInfo> desktops;
};
