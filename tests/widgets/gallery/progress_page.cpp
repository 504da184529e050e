// ProgressDialog: over a page once the dim has faded in, with each label the
// pages use, and parentless as a window of its own.

#include "Gallery.h"

#include "widgets/dialog/ProgressDialog.h"

#include <QLabel>

QEV_GALLERY_PAGE(progress)
{
    QWidget* host = gallery.host();
    auto* behind = new QLabel(QStringLiteral("页面上的文字：遮罩后面的内容"), host);
    behind->setGeometry(20, 20, 380, 30);
    behind->show();

    const char* labels[][2] = {{"logging_in", "登录中.."}, {"entering", "进入中.."}, {"account_set", "进入账套中.."}};
    for (const auto& label : labels) {
        auto* dialog = new ProgressDialog(host);
        dialog->setRadius(11);
        dialog->showDialog(QString::fromUtf8(label[1]));
        gallery.settle(450);
        gallery.shoot(host, label[0]);
        dialog->dismiss();
    }

    auto* window = new ProgressDialog(nullptr);
    window->windowMode();
    window->move(host->mapToGlobal(QPoint(160, 116)));
    window->showDialog(QStringLiteral("进入中.."));
    gallery.settle(450);
    gallery.shoot(window, "parentless");
    gallery.shootScreen("parentless_on_screen");
    window->dismiss();
    gallery.settle(50);
}
