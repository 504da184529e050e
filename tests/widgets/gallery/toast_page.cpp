// ToastWidget over a page: a short message, a long one broken into lines,
// Chinese text, mid fade-in; and the parentless toast window.

#include "Gallery.h"

#include "foundation/gui/WidgetUtils.h"
#include "widgets/toast/ToastWidget.h"

QEV_GALLERY_PAGE(toast)
{
    QWidget* host = gallery.host();
    const struct {
        const char* state;
        const char* text;
    } messages[] = {
        {"short", "请输入密码"},
        {"long_wrapped", "网络异常，请重试。连接服务器失败，请检查网络设置后重新登录，或者联系管理员获取帮助信息。"},
        {"latin", "The connection was reset by the host; trying again in a moment."},
    };
    // Each message gets a new toast, which is given 450 ms and shot over the host, then deleted so
    // the next toast starts with nothing else on the page.
    for (const auto& message : messages) {
        auto* toast = new ToastWidget(host);
        toast->showMesssage(QString::fromUtf8(message.text));
        gallery.settle(450);
        gallery.shoot(host, QString("on_page_") + message.state);
        delete toast;
    }

    auto* fading = new ToastWidget(host);
    fading->showMesssage(QString::fromUtf8("设置成功,请点击保存!"));
    // Only 150 ms here, against 450 for the others, so the shot falls during the fade-in.
    gallery.settle(150);
    gallery.shoot(host, "on_page_fading_in");
    delete fading;

    // The toast window is not owned by the host, so it is deleted here after its shots.
    ToastWidget* window = WidgetUtils::toastWindowAndRaise("已复制到剪贴板");
    gallery.settle(450);
    gallery.shoot(window, "window");
    gallery.shootScreen("window_on_screen");
    delete window;
}
