// The window of the login road (a shell until the full window lands): hosts
// the selection page, switches pages by mode and closes once a session has
// connected. GUI thread only; the window keeps its pages for its life.
#pragma once

#include <QMainWindow>

class AccountSelectWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr, bool unused = false);

    void setShowMode(int mode);
    void closeMainWindow();
    AccountSelectWindow* getAccountSelectWindow() const { return accountSelectWindow; }
    int showMode() const { return currentMode; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    AccountSelectWindow* accountSelectWindow;
    int currentMode = 1;
};
