// The settings page, a small frameless window of its own beside the main
// window: the folder that sessions offer to the remote host as drive S:
// (chosen with the folder dialog after a writability probe) and the idle
// time-out (from a drop-down list). "保存" stores both in the settings and
// closes; "取消" or any other close stores nothing. Closing emits closed()
// and deletes the page later.
//
// GUI thread only. The folder dialog is modal and runs its own event loop
// inside the click handler. The time-out list is a parentless pop-up that
// deletes itself once dismissed; the page keeps no pointer to it.
#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class ExpandListPop;
class QLineEdit;
class QPushButton;
class ToastWidget;

class SettingPage : public QWidget {
    Q_OBJECT
public:
    // (parent, title, start folder): the chosen folder, empty when cancelled.
    using FolderChooser = std::function<QString(QWidget*, const QString&, const QString&)>;

    explicit SettingPage(QWidget* parent);

    void show(int x, int y);
    void showTimeMsgWin(int width, int x, int y);

    // Replaces the system folder dialog (tests); an empty chooser restores it.
    void setFolderChooser(FolderChooser chooser);
    // The probe and its outcome, after a folder was chosen: true when the
    // folder is (or was made) writable.
    static bool probeFolder(const QString& folder);

    // For tests.
    QString pathText() const;
    QString timeoutText() const;
    ToastWidget* getToast() const { return toast; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void chooseFolder();
    void openTimeoutList();
    void save();
    void paintCaption(class QPainter& painter, const QString& caption, int frameTop, bool remember);

    QLineEdit* pathEdit = nullptr;
    int pageWidth = 390;
    bool rounded = false;
    QFont pageFont;
    int captionHeight = 0;
    QList<int> timeoutMinutes{15, 30, 60, 120};
    QStringList timeoutTexts{"15分钟", "30分钟", "1小时", "2小时"};
    int selectedIndex = 2;
    int top = 30;
    QPushButton* timeoutButton = nullptr;
    ToastWidget* toast = nullptr;
    QWidget* dialogParent = nullptr;
    FolderChooser folderChooser;
};
