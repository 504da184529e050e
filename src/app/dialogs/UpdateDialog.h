// The small notice in the bottom-right corner of the screen that offers a new
// version: a title, the scrollable update notes, a Close and an Update
// button. Update opens the download page (http and https only); in forced
// mode neither button closes the notice. However it is closed, it runs its
// close listener and deletes itself. It never keeps the program alive: the
// program ends when its last main or session window closes.
//
// Main thread only.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

class UpdateDialog : public QWidget {
    Q_OBJECT
public:
    explicit UpdateDialog(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // Shown as plain text; its line breaks stay. Only the first few
    // kilobytes of the notes are laid out, then an ellipsis.
    void setMessage(const QString& message);
    void setDownUrl(const QString& url);
    void setCloseListener(std::function<void()> listener);
    void setCloseButtonText(const QString& text);
    // From now on the buttons do not close the notice.
    void setFocusUpdate();
    bool isForced() const { return forced; }

    // The top-left corner for a screen's available area: its width less 366
    // and its height less 251 (the area's origin is not added).
    static QPoint positionFor(const QRect& available);

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onCloseClicked();
    void onUpdateClicked();

    int radius = 10;
    bool forced = false;
    QString downUrl;
    QPushButton* closeButton = nullptr;
    QLabel* messageLabel = nullptr;
    QLabel* titleLabel = nullptr;
    std::function<void()> closeListener;
};
