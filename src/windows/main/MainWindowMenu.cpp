// The main window's menu (help manual, feedback, update check, about) and the
// alert that reports an update check without an update.
#include "app/update/GlobalManager.h"
#include "foundation/gui/AppUtils.h"
#include "widgets/dialog/AlertDialog.h"
#include "windows/main/DocumentationPages.h"
#include "windows/main/MainWindow.h"

#include <QMouseEvent>
#include <QPointer>

#include <string>
#include <vector>

namespace {

enum MenuRow {
    kHelpManual = 0,
    kFeedback = 2,
    kCheckUpdate = 4,
    kAbout = 6,
};

} // namespace

void MainWindow::onClick(ImageView*, QMouseEvent* event)
{
    auto* menu = new PopupMenuWindow(nullptr, Qt::Popup);
    menu->setObjectName("mainMenu");
    menu->addItem("帮助手册");
    menu->addLine();
    menu->addItem("问题反馈");
    menu->addLine();
    menu->addItem("检查更新");
    menu->addLine();
    menu->addItem("关于");
    menu->setFixedWidth(175);
    menu->setSelectItemLisenter(this);
    menu->showPopup(event->globalX(), event->globalY());
}

void MainWindow::popSelected(PopupMenuWindow* menu, int index)
{
    menu->dismiss();
    switch (index) {
    case kHelpManual:
        AppUtils::openUrlByDefaultBrower(documentation_pages::helpManual());
        break;
    case kFeedback:
        AppUtils::openUrlByDefaultBrower(documentation_pages::feedback());
        break;
    case kCheckUpdate: {
        // The check may outlive a window that is deleted with its parent.
        QPointer<MainWindow> self(this);
        GlobalManager::getInstance()->checkUpdataInfoAndShowWarning([self](int result) {
            if (self)
                self->showUpdateResult(result);
        });
        break;
    }
    case kAbout:
        setShowMode(ShowModeAbout);
        break;
    default:
        break;
    }
}

// Above 0 the update notice is on screen already.
void MainWindow::showUpdateResult(int result)
{
    if (result > 0)
        return;
    auto* alert = new AlertDialog(this, 0, 0, 0, 0);
    alert->setObjectName("updateAlert");
    const QSize size(width() - 2 * radius, height() - 2 * radius);
    alert->setFixedSize(size);
    alert->setRadius(14);
    alert->setGeometry(QRect(QPoint(radius, radius), size));
    std::vector<std::string> buttons{"确定"};
    alert->setButtonsStd(buttons);
    alert->setTitle("提示");
    if (result == 0)
        alert->setMessage("当前已是最新版本！");
    else if (result == -1)
        alert->setMessage("检查更新失败，请检查网络后重试！");
    alert->show();
    // Each check makes its own alert; a dismissed one is deleted, so checks
    // leave no hidden alerts behind.
    connect(alert, &AlertDialog::buttonClick, this, [alert](int) {
        alert->dismiss();
        alert->deleteLater();
    });
}
