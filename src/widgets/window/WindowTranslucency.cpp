/*
 * available() gives the stored override when one is set. Otherwise, when built with X11 extras and
 * running on X11, it gives the compositing check; in every other case it gives true.
 */
#include "widgets/window/WindowTranslucency.h"

#ifdef QEV_HAVE_X11_EXTRAS
#include <QX11Info>
#endif

namespace WindowTranslucency {

namespace {

std::optional<bool>& overridden()
{
    // A function static, empty until setOverride stores an answer.
    static std::optional<bool> answer;
    return answer;
}

} // namespace

bool available()
{
    if (overridden().has_value()) {
        return *overridden();
    }
#ifdef QEV_HAVE_X11_EXTRAS
    if (QX11Info::isPlatformX11()) {
        return QX11Info::isCompositingManagerRunning();
    }
#endif
    return true;
}

void setOverride(std::optional<bool> answer)
{
    overridden() = answer;
}

} // namespace WindowTranslucency
