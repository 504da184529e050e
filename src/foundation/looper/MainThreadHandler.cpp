/*
 * Turns each post into a signal; the type of each connection decides whether a slot runs at once
 * or is queued to its receiver's thread.
 */
#include "foundation/looper/MainThreadHandler.h"

#include <utility>

MainThreadHandler::MainThreadHandler(QObject* parent) : QObject(parent) {}

void MainThreadHandler::addTaskToThread(QVariant value)
{
    emit task(std::move(value));
}

void MainThreadHandler::addToMainThreadTask()
{
    emit run();
}

void MainThreadHandler::setListener(const QMetaMethod& signal, const QMetaMethod& method)
{
    QObject::connect(this, signal, this, method, Qt::AutoConnection);
}
