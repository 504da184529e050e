#pragma once

// The pop-ups read the window radius from the published settings. The
// gallery publishes one settings object in a throw-away HOME (never the
// user's own data folder) and stores the radius a page draws with.

#include "foundation/settings/CAppSetting.h"

#include <QTemporaryDir>

#include <cstdlib>

inline void galleryWindowRadius(int radius)
{
    static QTemporaryDir home;
    if (g_cappSetting == nullptr) {
        ::setenv("HOME", home.path().toUtf8().constData(), 1);
        g_cappSetting = new CAppSetting();
    }
    g_cappSetting->setWindowRadius(radius);
}
