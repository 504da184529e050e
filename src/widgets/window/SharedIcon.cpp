/*
 * Keeps one icon per path, built on first request and returned by reference afterwards.
 */
#include "widgets/window/SharedIcon.h"

#include <QHash>

const QIcon& sharedIcon(const QString& path)
{
    static auto* const icons = new QHash<QString, QIcon>();
    auto found = icons->find(path);
    if (found == icons->end()) {
        found = icons->insert(path, QIcon(path));
    }
    return *found;
}
