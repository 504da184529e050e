// The program's message box: a child overlay of its host that dims the host
// with a translucent black layer fading in, and shows a white card in the
// middle with a title, a wrapped message and a right-aligned row of buttons.
// A click on a button is reported by index to the listener, then through
// buttonClick, then to the callback; the dialog does not hide itself.
// Title and message are shown as plain text: they may carry outside text.
//
// GUI thread only. The dialog is a child of its host and goes with it; the
// listener is not owned. Replaced buttons and fades are deleted later, so a
// click report may refill or dismiss the dialog.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimeLine;

class AlertDialog : public QWidget {
    Q_OBJECT
public:
    class ButtonClickedListener {
    public:
        virtual void onButtonCliecked(int index) = 0;

    protected:
        ~ButtonClickedListener() = default;
    };

    // The parent (the host) is required. The margins lie between the
    // dialog's edges and the area the card is centred in.
    AlertDialog(QWidget* parent, int left, int top, int right, int bottom);

    void setTitle(const QString& title);
    void setMessage(const QString& message);
    void setMessageStd(const std::string& message);
    // Replaces the button row with one button per text.
    void setButtons(std::vector<QString>& texts);
    void setButtonsStd(std::vector<std::string>& texts);
    // Corner radius of the dim layer.
    void setRadius(int radius);
    void setOnButtonClickListener(ButtonClickedListener* listener);
    void listenerButtonClick(std::function<void(int)> callback);

    // Fades the dim layer in from nothing and shows the dialog on top of
    // its siblings.
    void show();
    void dismiss();

    int dimAlpha() const { return alpha; }
    QWidget* card() const { return cardPanel; }
    QList<QPushButton*> buttons() const;

signals:
    void buttonClick(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void reportClick(int index);

    QLabel* titleLabel = nullptr;
    QLabel* messageLabel = nullptr;
    std::function<void(int)> clickCallback;
    int radius = 0;
    QWidget* cardPanel = nullptr;
    QHBoxLayout* buttonRow = nullptr;
    int alpha = 0;
    ButtonClickedListener* listener = nullptr;
    QPointer<QTimeLine> fade;
};
