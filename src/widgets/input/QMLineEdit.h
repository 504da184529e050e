// The line edit of the login forms: reports every key press (onKeyDown,
// before the edit itself handles it) and keeps a placeholder set from a
// translation key in the current language. GUI thread only.
//
// onKeyDown carries every key typed, passwords included: never log it.
#pragma once

#include <QLineEdit>

#include <string>

class QMLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit QMLineEdit(QWidget* parent = nullptr);

    // Shows the text (normally QObject::tr of the key) as the placeholder and
    // keeps the key, so that a language change translates it again; an empty
    // key makes a plain placeholder.
    void setPlaceholderTextFromTr(const QString& text, const std::string& key);

signals:
    void onKeyDown(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::string trKey;
};
