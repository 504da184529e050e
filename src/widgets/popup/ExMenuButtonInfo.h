// The icon button of one row of a list pop-up: an SVG rendered at twice the
// given size, with paddings. A plain value, copied into the pop-up.
#pragma once

#include <QString>

struct ExMenuButtonInfo {
    // Resource path of the SVG, e.g. ":images/ic_clear.svg".
    QString icon;
    // The caller's tag; the pop-up does not read it.
    int kind = 0;
    int iconWidth = 0;
    int iconHeight = 0;
    int paddingLeft = 0;
    int paddingTop = 0;
    int paddingRight = 0;
    int paddingBottom = 0;
};
