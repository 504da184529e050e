// The settings page, a frameless window of its own beside the main window.
// For now the shell: an empty page that shows itself where asked and deletes
// itself when it closes (after closed()); its controls come with the
// settings page. GUI thread only.
#pragma once

#include <QWidget>

class SettingPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingPage(QWidget* parent);

    void show(int x, int y);

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
};
