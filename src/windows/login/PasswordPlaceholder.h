// The remembered-login placeholder of the login page's password box. With
// remember-password on, the box of a remembered account shows a fixed
// placeholder in place of a password, so the page never holds the stored
// credential. The placeholder stands for the shown account's credential
// only: it goes when the account changes to one without a credential, and
// the first keystroke into a box that shows it empties the box (the
// keystroke itself is dropped).
//
// GUI thread only. The box is not owned; the login page owns both and
// outlives the placeholder.
#pragma once

#include <QString>

class QLineEdit;

class PasswordPlaceholder {
public:
    explicit PasswordPlaceholder(QLineEdit* passwordBox);

    // The start state: the placeholder when the newest account has a
    // remembered credential and remember-password is on.
    void showForNewestAccount();
    // An account picked from the history: its placeholder, when it has a
    // remembered credential and remember-password is on.
    void showFor(const QString& account);
    // The account box changed (typed, picked, or its entry deleted).
    void accountChanged(const QString& account);
    // The password box's text changed.
    void passwordChanged(const QString& text);

private:
    static bool hasRememberedCredential(const QString& account);

    QLineEdit* const box;
    QString lastPwdText;
};
