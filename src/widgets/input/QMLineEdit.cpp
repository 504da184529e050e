/*
 * Installs the edit as its own event filter, so every key press is announced through onKeyDown
 * before QLineEdit handles it, and translates a keyed placeholder again on each language change.
 */
#include "widgets/input/QMLineEdit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

QMLineEdit::QMLineEdit(QWidget* parent) : QLineEdit(parent)
{
    installEventFilter(this);
}

void QMLineEdit::setPlaceholderTextFromTr(const QString& text, const std::string& key)
{
    trKey = key;
    setPlaceholderText(text);
}

bool QMLineEdit::eventFilter(QObject* watched, QEvent* event)
{
    // The event is always passed on afterwards, so typing still edits the text.
    if (watched == this && event->type() == QEvent::KeyPress) {
        emit onKeyDown(static_cast<QKeyEvent*>(event)->key());
    }
    return QLineEdit::eventFilter(watched, event);
}

void QMLineEdit::changeEvent(QEvent* event)
{
    // The lookup uses the "QObject" context, matching QObject::tr; with an empty key the
    // placeholder stays as last set.
    if (event->type() == QEvent::LanguageChange && !trKey.empty()) {
        setPlaceholderText(QCoreApplication::translate("QObject", trKey.c_str()));
    }
    QLineEdit::changeEvent(event);
}
