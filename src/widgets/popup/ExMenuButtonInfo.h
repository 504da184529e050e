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

    // The clear button of a history row (tag 1): the 30-pixel clear icon
    // with 8 pixels around it, as every history pop-up shows it.
    static ExMenuButtonInfo clearButton()
    {
        ExMenuButtonInfo clear;
        clear.icon = ":images/ic_clear.svg";
        clear.kind = 1;
        clear.iconWidth = 30;
        clear.iconHeight = 30;
        clear.paddingLeft = clear.paddingTop = clear.paddingRight = clear.paddingBottom = 8;
        return clear;
    }
};
