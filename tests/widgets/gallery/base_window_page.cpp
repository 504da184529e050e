// BaseWindow: normal with content, its title buttons hovered, maximised (the
// resize button's two squares), and the three-dot button.

#include "Gallery.h"

#include "widgets/window/BaseWindow.h"
#include "widgets/title/WindowMoreBtn.h"
#include "widgets/title/WindowResizeBtn.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>

// The window lives on the stack for the whole page and is closed at the end.
QEV_GALLERY_PAGE(base_window)
{
    BaseWindow window;
    auto* content = new QLabel(QStringLiteral("窗口内容"));
    content->setAlignment(Qt::AlignCenter);
    content->setStyleSheet(QStringLiteral("QLabel{background:#ffffff;}"));
    window.addContent(content);
    auto* more = new WindowMoreBtn();
    // Given the title buttons' square size so that the hover loop below finds it along with them.
    more->setFixedSize(BaseWindow::buttonSize(), BaseWindow::buttonSize());
    window.getTitleContentLay()->addWidget(more);
    window.setGeometry(100, 100, 420, 260);
    window.show();
    gallery.settle(200);
    gallery.shoot(&window, "normal");
    // Only takes an image under X11; elsewhere this state is skipped.
    gallery.shootScreen("normal_on_screen");

    // Any child exactly one button square in size receives an Enter event, so every title button
    // is drawn hovered at once.
    for (QWidget* button : window.findChildren<QWidget*>()) {
        if (button->width() == BaseWindow::buttonSize() && button->height() == BaseWindow::buttonSize()) {
            QEvent enter(QEvent::Enter);
            QCoreApplication::sendEvent(button, &enter);
        }
    }
    gallery.shoot(&window, "buttons_hovered");

    // The wait gives the window manager time to resize the window.
    window.showMaximized();
    gallery.settle(300);
    auto* resize = window.findChild<WindowResizeBtn*>();
    QEvent leave(QEvent::Leave);
    // Clears the hover left by the Enter above, so the button is drawn in its plain maximised
    // look.
    QCoreApplication::sendEvent(resize, &leave);
    gallery.shoot(resize, "maximised_resize_button");
    // Back to normal size, so the second shot shows the button's other icon.
    window.showNormal();
    gallery.settle(200);
    gallery.shoot(resize, "normal_resize_button");
    window.close();
}
