// QrLabel: the code alone, loading, scanned, expired, and moved 60 px left.

#include "Gallery.h"

#include "foundation/gui/PixmapUtils.h"
#include "widgets/qr/QrLabel.h"

// Each state is shot straight after the call that sets it. The progress overlay is switched off
// with an empty text before the code is moved 60 px left, so the last shot shows the moved code
// alone.
QEV_GALLERY_PAGE(qr_label)
{
    QWidget* host = gallery.host();
    auto* label = new QrLabel(host);
    label->setGeometry(110, 60, 200, 200);
    label->show();
    // The code is generated at 200 px to match the label's 200 x 200 geometry.
    QPixmap code = PixmapUtils::createQRCode(QStringLiteral("https://qev.example/qr?c=0123456789"), 200);
    label->setImage(code);

    gallery.shoot(host, "shown");
    label->setProgress(true, QStringLiteral("加载中.."));
    gallery.shoot(host, "loading");
    label->scanSuccess();
    gallery.shoot(host, "scanned");
    label->setProgress(true, QStringLiteral("二维码已失效"));
    gallery.shoot(host, "expired");
    label->setProgress(false, QString());
    label->moveImage(-60);
    gallery.shoot(host, "moved_left");
}
