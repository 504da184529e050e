// AlertDialog over a page: one button, three buttons, a long message, and a
// message with markup shown as text.

#include "Gallery.h"

#include "widgets/dialog/AlertDialog.h"

#include <QLabel>

namespace {

// Builds the dialog as a child of the host covering its whole rectangle, so it lies over the
// page's label. The caller owns the result and deletes it before making the next one.
AlertDialog* alertOver(QWidget* host, const QString& title, const QString& message, std::vector<QString> buttons)
{
    auto* dialog = new AlertDialog(host, 0, 0, 0, 0);
    dialog->setGeometry(host->rect());
    dialog->setTitle(title);
    dialog->setMessage(message);
    dialog->setButtons(buttons);
    dialog->show();
    return dialog;
}

} // namespace

QEV_GALLERY_PAGE(alert)
{
    QWidget* host = gallery.host();
    auto* behind = new QLabel(QString::fromUtf8("页面上的文字：对话框后面的内容"), host);
    behind->setGeometry(20, 20, 380, 30);
    behind->show();

    // Each entry names the state, which becomes the file name, together with the title, the
    // message and the buttons shown.
    const struct {
        const char* state;
        const char* title;
        const char* message;
        std::vector<QString> buttons;
    } cases[] = {
        {"one_button", "提示", "当前已是最新版本", {QString::fromUtf8("确定")}},
        {"three_buttons",
         "连接断开",
         "与远程桌面的连接已断开，是否重新连接？",
         {QString::fromUtf8("退出"), QString::fromUtf8("稍后"), QString::fromUtf8("重新连接")}},
        {"long_message",
         "连接失败",
         "无法连接到远程桌面。可能的原因：网络不稳定、服务器正在维护、账号没有权限。请稍后重试，或联系管理员。"
         "如果问题一直存在，请把本机的日志发送给客服。",
         {QString::fromUtf8("取消"), QString::fromUtf8("重试")}},
        {"markup_as_text", "<b>Title</b>", "A <b>bold</b> word and <i>markup</i> shown as text.", {"OK"}},
    };
    // Each state shows a single dialog: the previous one is deleted before the next is built.
    for (const auto& c : cases) {
        AlertDialog* dialog = alertOver(host, QString::fromUtf8(c.title), QString::fromUtf8(c.message), c.buttons);
        // Lets the dialog finish its showing before the grab.
        gallery.settle(400);
        // Shoots the host rather than the dialog, so the page text behind it appears in the image.
        gallery.shoot(host, c.state);
        delete dialog;
    }
}
