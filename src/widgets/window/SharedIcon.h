// One icon per file for the whole program, for the windows that show the
// same one. Qt keeps the pixmaps it makes of an icon (a window's icon for
// the window manager among them) in its pixmap cache under a key of that
// icon's own, so a fresh icon for every window would leave another set of
// them there for every window ever opened, up to the cache's limit.
//
// GUI thread only. The icons are never destroyed: a pixmap must not outlive
// the application, which goes before function statics do.
#pragma once

#include <QIcon>
#include <QString>

const QIcon& sharedIcon(const QString& path);
