// PopupMenuWindow: the main window's menu with rounded corners and a row
// under the pointer, a check mark and a sub-menu arrow, the square look with
// its grey frame, the rounded look drawn opaque as without a compositor,
// and the session window's parented menu, also without a compositor. On X11 the menu is also shot on
// the screen over a page (the rounded look there shows the screen's own
// case: translucent under a compositor, opaque without one).

#include "Gallery.h"
#include "gallery_settings.h"

#include "widgets/popup/PopupMenuWindow.h"
#include "widgets/window/WindowTranslucency.h"

#include <QCoreApplication>
#include <QPointer>
#include <QMouseEvent>

namespace {

PopupMenuWindow* mainMenu(QWidget* parent)
{
    auto* menu = new PopupMenuWindow(parent, Qt::Popup);
    menu->addItem(QStringLiteral("帮助手册"));
    menu->addLine();
    menu->addItem(QStringLiteral("问题反馈"), true);
    menu->addLine();
    menu->addItem(QStringLiteral("检查更新"), false, true);
    menu->addLine();
    menu->addItem(QStringLiteral("关于"));
    menu->setFixedWidth(175);
    return menu;
}

void hoverRow(PopupMenuWindow* menu, int y)
{
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(menu, &enter);
    const QPoint at(60, menu->getOutPadding() + y);
    QMouseEvent move(QEvent::MouseMove, at, menu->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &move);
}

} // namespace

QEV_GALLERY_PAGE(popup_menu)
{
    QWidget* host = gallery.host();
    const QPoint below = host->mapToGlobal(QPoint(220, 40));

    galleryWindowRadius(11);
    QPointer<PopupMenuWindow> rounded = mainMenu(nullptr);
    rounded->showPopup(below.x(), below.y());
    hoverRow(rounded, 36 + 1 + 18);
    gallery.settle(100);
    gallery.shoot(rounded, "rounded_hover_checked_arrow");
    gallery.shootScreen("rounded_on_screen");
    if (rounded) {
        rounded->dismiss();
    }

    WindowTranslucency::setOverride(false);
    QPointer<PopupMenuWindow> opaque = mainMenu(nullptr);
    opaque->showPopup(below.x(), below.y());
    hoverRow(opaque, 36 + 1 + 18);
    gallery.settle(100);
    gallery.shoot(opaque, "rounded_without_compositor");
    gallery.shootScreen("rounded_without_compositor_on_screen");
    if (opaque) {
        opaque->dismiss();
    }
    WindowTranslucency::setOverride(std::nullopt);

    galleryWindowRadius(0);
    QPointer<PopupMenuWindow> square = mainMenu(nullptr);
    square->showPopup(below.x(), below.y());
    hoverRow(square, 18);
    gallery.settle(100);
    gallery.shoot(square, "square_framed");
    gallery.shootScreen("square_on_screen");
    if (square) {
        square->dismiss();
    }

    galleryWindowRadius(11);
    QPointer<PopupMenuWindow> session = new PopupMenuWindow(host, Qt::Popup);
    session->addItem(QStringLiteral("显示主窗口"));
    session->addItem(QStringLiteral("帮助手册"));
    session->addItem(QStringLiteral("问题反馈"));
    session->setFixedWidth(175);
    session->showPopup(below.x(), below.y());
    gallery.settle(100);
    gallery.shoot(session, "parented");
    gallery.shootScreen("parented_on_screen");
    if (session) {
        session->dismiss();
    }

    // The session menu without a compositor: its card alone, framed.
    WindowTranslucency::setOverride(false);
    QPointer<PopupMenuWindow> opaqueSession = new PopupMenuWindow(host, Qt::Popup);
    opaqueSession->addItem(QStringLiteral("显示主窗口"));
    opaqueSession->addItem(QStringLiteral("帮助手册"));
    opaqueSession->addItem(QStringLiteral("问题反馈"));
    opaqueSession->setFixedWidth(175);
    opaqueSession->showPopup(below.x(), below.y());
    gallery.settle(100);
    gallery.shoot(opaqueSession, "parented_without_compositor");
    if (opaqueSession) {
        opaqueSession->dismiss();
    }
    WindowTranslucency::setOverride(std::nullopt);
    gallery.settle(50);
}
