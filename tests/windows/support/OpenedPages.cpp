/*
 * While an OpenedPages object lives, http and https URLs given to QDesktopServices reach its open
 * slot; its destructor unregisters both.
 */
#include "windows/support/OpenedPages.h"

#include <QDesktopServices>

OpenedPages::OpenedPages()
{
    for (const char* scheme : {"http", "https"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
}

OpenedPages::~OpenedPages()
{
    for (const char* scheme : {"http", "https"}) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}
