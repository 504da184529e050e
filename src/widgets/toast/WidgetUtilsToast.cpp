// WidgetUtils::toastWindowAndRaise, the foundation's toast for code that has
// no window at hand (the web launch). It is built here, beside the toast it
// shows, because the foundation never depends on the widgets: only programs
// that link the widget library call it. GUI thread only.
#include "foundation/gui/WidgetUtils.h"

#include "widgets/look/Look.h"
#include "widgets/toast/ToastWidget.h"

ToastWidget* WidgetUtils::toastWindowAndRaise(const std::string& text)
{
    const QString message = QString::fromStdString(text);
    auto* toast = new ToastWidget(nullptr);
    toast->setAttribute(Qt::WA_TranslucentBackground);
    toast->setAutoDelete(true);
    toast->setFontSize(Look::kWindowToastFontPixelSize);
    toast->measureText(message);
    toast->move(WidgetUtils::centredOrigin(WidgetUtils::availableSize(), toast->size()));
    toast->showMesssage(message);
    if (toast->messageHistory().isEmpty()) {
        // An empty text shows nothing, and nothing would delete the toast.
        toast->deleteLater();
        return nullptr;
    }
    toast->raise();
    return toast;
}
