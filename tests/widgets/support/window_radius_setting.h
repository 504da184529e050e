#pragma once

// The pop-ups read the window radius from the published settings at every
// construction. Tests publish one settings object for the whole program, in
// the program's temporary HOME (widget_test_app.cpp), and store the radius
// they need.

#include "foundation/settings/CAppSetting.h"

inline void useWindowRadius(int radius)
{
    if (g_cappSetting == nullptr) {
        g_cappSetting = new CAppSetting();
    }
    g_cappSetting->setWindowRadius(radius);
}
