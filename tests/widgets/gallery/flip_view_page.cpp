// TansByYWindow: the content face, the card turning, and the menu face.

#include "Gallery.h"

#include "widgets/window/TansByYWindow.h"

#include <QGraphicsProxyWidget>
#include <QLabel>
#include <QTimeLine>

namespace {

// Builds one face of the card as a fixed 260 x 160 label with centred white 20 px text on the
// given background, so both faces have the same size and differ only in colour and text.
QLabel* face(const QString& text, const char* colour)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(260, 160);
    label->setStyleSheet(QStringLiteral("QLabel{background:%1;color:#ffffff;font-size:20px;}").arg(colour));
    return label;
}

} // namespace

QEV_GALLERY_PAGE(flip_view)
{
    TansByYWindow view;
    // The content face is added first, and the menu face is added on the object that
    // addContentWidget returns.
    view.addContentWidget(face(QStringLiteral("内容"), "#3d7be0"))
        ->addMenuWidget(face(QStringLiteral("菜单"), "#e07b3d"));
    view.setGeometry(100, 100, 280, 180);
    view.show();
    gallery.settle(150);
    gallery.shoot(&view, "content");

    view.foward();
    // Polls the flip time line until its current frame reaches 50, so the "turning" shot catches
    // the card partway round rather than showing either face.
    while (view.flipTimeLine()->currentFrame() < 50) {
        gallery.settle(5);
    }
    gallery.shoot(&view, "turning");
    while (view.flipTimeLine()->state() == QTimeLine::Running) {
        gallery.settle(10);
    }
    gallery.shoot(&view, "menu");
    // back() turns the card the other way, and the loop below waits for the time line to stop so
    // the last shot shows the content face again.
    view.back();
    while (view.flipTimeLine()->state() == QTimeLine::Running) {
        gallery.settle(10);
    }
    gallery.shoot(&view, "content_again");
    view.close();
}
