/*
 * Holds the two pop-up look helpers that are not inline: the rounded-corner test on the stored
 * settings, and the drop shadow put on a pop-up widget.
 */
#include "widgets/popup/PopupLook.h"

#include "foundation/settings/CAppSetting.h"
#include "widgets/look/Look.h"

#include <QGraphicsDropShadowEffect>
#include <QWidget>

namespace PopupLook {

bool roundedCorners()
{
    return g_cappSetting != nullptr && g_cappSetting->getWindowRadius() > 0;
}

void installShadow(QWidget* widget, int blurRadius)
{
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    // With offset 0 the shadow spreads evenly on all four sides, as wide as the blur radius.
    shadow->setOffset(0, 0);
    shadow->setColor(Look::color(Look::kShadow));
    shadow->setBlurRadius(blurRadius);
    widget->setGraphicsEffect(shadow);
}

} // namespace PopupLook
