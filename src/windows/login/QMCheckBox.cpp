/*
 * A check box that translates its text again from a stored key at each language change.
 */
#include "windows/login/QMCheckBox.h"

#include <QEvent>

QMCheckBox::QMCheckBox(QWidget* parent) : QCheckBox(parent) {}

QMCheckBox::~QMCheckBox() = default;

void QMCheckBox::setTextFromTr(const QString& text, const std::string& key)
{
    trKey = key;
    setText(text);
}

void QMCheckBox::changeEvent(QEvent* event)
{
    // An empty key means a plain text, which is left alone.
    if (event->type() == QEvent::LanguageChange && !trKey.empty()) {
        setTextFromTr(QObject::tr(trKey.c_str()), trKey);
    }
    QCheckBox::changeEvent(event);
}
