#pragma once

// The pop-ups read the window radius from the published settings at every
// construction. Tests publish one settings object for the whole program,
// kept under a throw-away home folder, and store the radius they need.

#include "foundation/settings/CAppSetting.h"

#include <QTemporaryDir>

#include <cstdlib>

inline void useWindowRadius(int radius)
{
    static QTemporaryDir home;
    if (g_cappSetting == nullptr) {
        ::setenv("HOME", home.path().toUtf8().constData(), 1);
        g_cappSetting = new CAppSetting();
    }
    g_cappSetting->setWindowRadius(radius);
}
