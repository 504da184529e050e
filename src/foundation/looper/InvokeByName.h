// Calls a slot or invokable method by its name, as QMetaObject::invokeMethod
// does, and fails loudly when Qt does not make the call: no method of that
// name takes those arguments, or a queued call has an argument type Qt does
// not know. The by-name form compiles whatever the name says, so this is
// where a renamed slot shows: an ERROR line naming class and method, and an
// assertion in debug builds.
//
// Any thread the connection type allows (queued: any thread; direct: the
// target's). Nothing is kept.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

// Logs the call that was not made and asserts in debug builds.
void reportCallNotMade(const QObject* target, const char* method);

// True when Qt made (or queued) the call. Arguments are Q_ARG(...) values.
template <typename... Arguments>
bool invokeByName(QObject* target, const char* method, Qt::ConnectionType type, Arguments&&... arguments)
{
    const bool made = QMetaObject::invokeMethod(target, method, type, std::forward<Arguments>(arguments)...);
    if (!made) {
        reportCallNotMade(target, method);
    }
    return made;
}
