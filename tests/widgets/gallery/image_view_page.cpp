// ImageView: icon buttons under each scale rule, a labelled login button at
// rest, pressed (blend and ripple) and unclickable, the SVG icons.

#include "Gallery.h"

#include "widgets/button/ImageView.h"

#include <QMouseEvent>
#include <QTest>

namespace {

// Builds a 330 x 40 login-style button as a child of the host and shows it at once. It has a blue
// background, a darker click colour that the press blends towards, 6 px clip and corner radii, and
// a white 15 px label taken from the "login" key.
ImageView* loginButton(QWidget* parent)
{
    auto* button = new ImageView(parent);
    button->setFixedSize(330, 40);
    button->setBackgroudColor(QColor(0x2f, 0x6b, 0xff));
    button->setClickColor(QColor(0x1d, 0x4e, 0xd8));
    button->setClipRadius(6);
    button->setRadius(6);
    QFont font;
    font.setPixelSize(15);
    button->setLabelFont(font);
    button->setFontColor(Qt::white);
    button->setLabelFromTrKey("login");
    button->show();
    return button;
}

// Builds a square icon button with the same padding on all four sides, so the image gets the side
// minus twice the padding: 120 with 10 gives 100 x 100, and 30 with 8 gives 14 x 14.
ImageView* iconButton(QWidget* parent, IMVScaleType type, int size, int padding)
{
    auto* button = new ImageView(parent);
    button->setFixedSize(size, size);
    button->setScaleType(type);
    button->setPadding(padding, padding, padding, padding);
    button->setBackgroudColor(QColor(0xea, 0xf1, 0xff));
    button->show();
    return button;
}

} // namespace

QEV_GALLERY_PAGE(image_view)
{
    QWidget* host = gallery.host();

    ImageView* login = loginButton(host);
    gallery.shoot(login, "login_rest");
    // Pressing at (60, 20) and waiting 350 ms gives the blend and the ripple time to show before
    // the pressed shot; the release then waits 300 ms before the released shot.
    QTest::mousePress(login, Qt::LeftButton, {}, QPoint(60, 20));
    gallery.settle(350);
    gallery.shoot(login, "login_pressed");
    QTest::mouseRelease(login, Qt::LeftButton, {}, QPoint(60, 20));
    gallery.settle(300);
    gallery.shoot(login, "login_released");

    ImageView* dimmed = loginButton(host);
    dimmed->setBackgroudColor(QColor(0x2f, 0x6b, 0xff, 100));
    // The click colour is set to an invalid QColor, and the press lands at x 165, the middle of
    // the 330 px width.
    dimmed->setClickColor(QColor());
    gallery.shoot(dimmed, "login_translucent");
    QTest::mousePress(dimmed, Qt::LeftButton, {}, QPoint(165, 20));
    gallery.settle(350);
    gallery.shoot(dimmed, "login_translucent_pressed");
    QTest::mouseRelease(dimmed, Qt::LeftButton, {}, QPoint(165, 20));

    // A label-only button with no background colour, held pressed for 600 ms so that the shot
    // shows only the ripple.
    ImageView* plain = new ImageView(host);
    plain->setFixedSize(120, 40);
    plain->setLabel("plain label", "");
    plain->show();
    QTest::mousePress(plain, Qt::LeftButton, {}, QPoint(30, 20));
    gallery.settle(600);
    gallery.shoot(plain, "no_background_ripple");
    QTest::mouseRelease(plain, Qt::LeftButton, {}, QPoint(30, 20));

    const QPixmap banner(":/images/login_banner.png");
    const struct {
        const char* state;
        IMVScaleType type;
    } rules[] = {
        {"center", ScaleCenter}, {"fit_width", ScaleFitWidth}, {"fit_height", ScaleFitHeight}, {"fit_xy", ScaleFitXY}};
    // Each scale rule draws the same banner into a new 120 x 120 button with 10 px padding, and
    // each button is deleted after its shot so that the four do not pile up on the host.
    for (const auto& rule : rules) {
        ImageView* view = iconButton(host, rule.type, 120, 10);
        view->setPixMapSrc(banner);
        gallery.shoot(view, QString("banner_") + rule.state);
        delete view;
    }

    ImageView* arrow = iconButton(host, ScaleFitXY, 36, 10);
    arrow->setBackgroudColor(QColor(0x2f, 0x6b, 0xff));
    arrow->setPixMapSrc(QPixmap(":/images/downarrow.png"));
    gallery.shoot(arrow, "menu_arrow");

    ImageView* clear = iconButton(host, ScaleCenter, 30, 8);
    clear->setBackgroudColor(Qt::white);
    // The SVG is requested at the button's own 30 x 30 and reduced into the 30 - 2 x 8 = 14 px
    // square between the paddings.
    clear->setSvgPixMapSrc(":images/ic_clear.svg", 30, 30);
    gallery.shoot(clear, "svg_clear");

    ImageView* expand = iconButton(host, ScaleCenter, 35, 7);
    expand->setBackgroudColor(Qt::white);
    expand->setSvgPixMapSrc(":/images/expand_more.svg", 35, 35);
    gallery.shoot(expand, "svg_expand_more");

    // With zero padding the mode icon gets the whole 40 x 40 button.
    ImageView* mode = iconButton(host, ScaleCenter, 40, 0);
    mode->setBackgroudColor(Qt::white);
    mode->setPixMapSrc(QPixmap(":/images/verkey_login.png"));
    gallery.shoot(mode, "mode_icon");
}
