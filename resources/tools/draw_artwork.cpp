// Draws the program's bitmap artwork into a folder (the PNGs under
// resources/images/ are its output, committed so that a build needs no
// drawing step). One palette and one stroke style for every picture, so that
// the icons read as one set. Run: draw_artwork <folder>; then commit the PNGs.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>
#include <functional>

namespace {

namespace palette {
const QColor blue(0x2f, 0x6b, 0xff);
const QColor blueDeep(0x1d, 0x4e, 0xd8);
const QColor blueSoft(0x6f, 0x9b, 0xff);
const QColor sky(0xea, 0xf1, 0xff);
const QColor slate(0x8a, 0x94, 0xa6);
const QColor mist(0xc9, 0xce, 0xd6);
const QColor green(0x22, 0xb5, 0x73);
const QColor white(0xff, 0xff, 0xff);
} // namespace palette

QPen strokePen(const QColor& colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A cloud made of one rounded base and three bumps; (x, y) is its top left
// corner and w its width; the height is about 0.6 w.
QPainterPath cloudPath(qreal x, qreal y, qreal w)
{
    const qreal h = w * 0.6;
    QPainterPath base;
    base.addRoundedRect(QRectF(x, y + h * 0.45, w, h * 0.55), h * 0.275, h * 0.275);
    auto bump = [](qreal cx, qreal cy, qreal r) {
        QPainterPath circle;
        circle.addEllipse(QPointF(cx, cy), r, r);
        return circle;
    };
    return base.united(bump(x + w * 0.30, y + h * 0.52, w * 0.18))
        .united(bump(x + w * 0.55, y + h * 0.38, w * 0.25))
        .united(bump(x + w * 0.78, y + h * 0.58, w * 0.14));
}

// A monitor on a stand, centred at (cx, cy), w wide.
void drawMonitor(QPainter& p, qreal cx, qreal cy, qreal w, const QColor& colour)
{
    const qreal h = w * 0.62;
    const qreal line = w * 0.09;
    p.setPen(strokePen(colour, line));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(cx - w / 2, cy - h / 2 - w * 0.08, w, h), line, line);
    p.drawLine(QPointF(cx, cy + h / 2 - w * 0.08), QPointF(cx, cy + h / 2 + w * 0.08));
    p.drawLine(QPointF(cx - w * 0.22, cy + h / 2 + w * 0.1), QPointF(cx + w * 0.22, cy + h / 2 + w * 0.1));
}

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage arrowRight()
{
    QImage image = canvas(24, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(strokePen(palette::slate, 2.5));
    p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(15, 12), QPointF(9, 18)}));
    return image;
}

// The main window's menu arrow sits on the blue banner, so it is white.
QImage downArrow()
{
    QImage image = canvas(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(strokePen(palette::white, 4));
    p.drawPolyline(QPolygonF({QPointF(7, 12), QPointF(16, 21), QPointF(25, 12)}));
    return image;
}

// "Scanned" mark over the dimmed QR code.
QImage scanned()
{
    QImage image = canvas(48, 48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette::green);
    p.drawEllipse(QRectF(2, 2, 44, 44));
    p.setPen(strokePen(palette::white, 4.5));
    p.drawPolyline(QPolygonF({QPointF(13, 25), QPointF(21, 33), QPointF(35, 16)}));
    return image;
}

// The two login-mode switches: a light tile with a key (switch to the
// connection-ID login) or with a lock (switch to the password login).
void drawModeTile(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette::sky);
    p.drawRoundedRect(QRectF(2, 2, 36, 36), 9, 9);
}

QImage keyTile()
{
    QImage image = canvas(40, 40);
    QPainter p(&image);
    drawModeTile(p);
    p.setPen(strokePen(palette::blue, 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(14, 20), 5, 5);
    p.drawLine(QPointF(19, 20), QPointF(30, 20));
    p.drawLine(QPointF(25.5, 20), QPointF(25.5, 25));
    p.drawLine(QPointF(30, 20), QPointF(30, 24));
    return image;
}

QImage lockTile()
{
    QImage image = canvas(40, 40);
    QPainter p(&image);
    drawModeTile(p);
    p.setPen(strokePen(palette::blue, 3));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(15, 19);
    shackle.lineTo(15, 15.5);
    shackle.arcTo(QRectF(15, 10.5, 10, 10), 180, -180);
    shackle.lineTo(25, 19);
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(palette::blue);
    p.drawRoundedRect(QRectF(11.5, 18.5, 17, 13), 3, 3);
    p.setBrush(palette::white);
    p.drawEllipse(QPointF(20, 24), 2, 2);
    p.drawRect(QRectF(19.2, 24, 1.6, 4));
    return image;
}

// The page banner: a blue sky with soft rings and waves and the product's
// cloud-and-monitor mark in the middle. The title bar's buttons sit over its
// top right corner, so that corner is kept plain.
QImage banner()
{
    const int w = 840;
    const int h = 240;
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, palette::blueDeep);
    sky.setColorAt(1, palette::blueSoft);
    p.fillRect(image.rect(), sky);

    p.setPen(Qt::NoPen);
    QColor halo = palette::white;
    halo.setAlpha(22);
    p.setBrush(halo);
    p.drawEllipse(QPointF(90, 40), 120, 120);
    p.drawEllipse(QPointF(700, 250), 160, 160);
    p.drawEllipse(QPointF(560, 10), 50, 50);

    for (int i = 0; i < 2; ++i) {
        QPainterPath wave;
        const qreal base = 200 + i * 16;
        wave.moveTo(0, base);
        wave.cubicTo(w * 0.3, base - 40, w * 0.6, base + 30, w, base - 20);
        wave.lineTo(w, h);
        wave.lineTo(0, h);
        wave.closeSubpath();
        QColor sea = palette::white;
        sea.setAlpha(30 + i * 20);
        p.setBrush(sea);
        p.drawPath(wave);
    }

    p.setBrush(palette::white);
    p.drawPath(cloudPath(w / 2 - 110, 50, 220));
    drawMonitor(p, w / 2 + 4, 128, 64, palette::blue);
    return image;
}

// The window icon: the banner's mark on a rounded blue tile.
QImage launchIcon()
{
    QImage image = canvas(256, 256);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(0, 0, 256, 256);
    tile.setColorAt(0, palette::blueSoft);
    tile.setColorAt(1, palette::blueDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 56, 56);
    p.setBrush(palette::white);
    p.drawPath(cloudPath(38, 58, 180));
    drawMonitor(p, 132, 124, 56, palette::blue);
    return image;
}

// The session window's menu button: a blue disc with three lines.
QImage popOpen()
{
    QImage image = canvas(90, 90);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor disc = palette::blue;
    disc.setAlpha(230);
    p.setBrush(disc);
    p.drawEllipse(QRectF(5, 5, 80, 80));
    p.setPen(strokePen(palette::white, 6));
    for (int i = 0; i < 3; ++i) {
        const qreal y = 31 + i * 14;
        p.drawLine(QPointF(29, y), QPointF(61, y));
    }
    return image;
}

// The hint beside the QR code: a phone whose screen holds a code frame and a
// scanning line.
QImage scanHint()
{
    QImage image = canvas(160, 160);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette::sky);
    p.drawEllipse(QRectF(8, 8, 144, 144));

    p.setPen(strokePen(palette::slate, 5));
    p.setBrush(palette::white);
    p.drawRoundedRect(QRectF(50, 22, 60, 116), 12, 12);
    p.drawLine(QPointF(72, 128), QPointF(88, 128));

    p.setPen(strokePen(palette::blue, 4));
    const QRectF frame(60, 48, 40, 40);
    const qreal arm = 11;
    for (const QPointF& corner : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()}) {
        const qreal dx = corner.x() == frame.left() ? arm : -arm;
        const qreal dy = corner.y() == frame.top() ? arm : -arm;
        p.drawLine(corner, corner + QPointF(dx, 0));
        p.drawLine(corner, corner + QPointF(0, dy));
    }
    p.setPen(strokePen(palette::green, 3));
    p.drawLine(QPointF(56, 68), QPointF(104, 68));
    return image;
}

struct Artwork {
    const char* name;
    std::function<QImage()> draw;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const Artwork artworks[] = {
        {"arr_right.png", arrowRight},  {"downarrow.png", downArrow},   {"ls.png", scanned},
        {"verkey_login.png", keyTile},  {"verpwd_login.png", lockTile}, {"login_banner.png", banner},
        {"icon_lauch.png", launchIcon}, {"pop_open.png", popOpen},      {"nav_scan.png", scanHint},
    };
    int failures = 0;
    for (const Artwork& art : artworks) {
        const QString path = out.filePath(QString::fromLatin1(art.name));
        if (!art.draw().save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
