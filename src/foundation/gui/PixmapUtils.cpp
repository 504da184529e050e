#include "foundation/gui/PixmapUtils.h"

#include "foundation/log/CommonLog.h"

#include <qrencode.h>

#include <memory>

namespace {

constexpr int kSmallestVersion = 3;

struct QRcodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

} // namespace

QImage PixmapUtils::createQRImage(const QString& text)
{
    if (text.isEmpty()) {
        return QImage();
    }
    // UTF-8 is the local 8-bit encoding on every desktop this runs on; fixing
    // it keeps the code independent of how the process's locale is set.
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<QRcode, QRcodeDeleter> code(
        QRcode_encodeString(bytes.constData(), kSmallestVersion, QR_ECLEVEL_H, QR_MODE_8, 1));
    if (!code) {
        CommonLog::instance()->log(ERROR, "createQRCode", "cannot encode %d bytes", static_cast<int>(bytes.size()));
        return QImage();
    }
    const int modules = code->width;
    QImage image(modules, modules, QImage::Format_Indexed8);
    image.setColorTable({qRgba(255, 255, 255, 255), qRgba(0, 0, 0, 255)});
    image.fill(0);
    for (int y = 0; y < modules; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of each module byte is its colour; the others
            // describe what the module is part of.
            line[x] = code->data[y * modules + x] & 1;
        }
    }
    return image;
}

QPixmap PixmapUtils::createQRCode(const QString& text, int width)
{
    if (width <= 0) {
        return QPixmap();
    }
    const QImage symbol = createQRImage(text);
    if (symbol.isNull()) {
        return QPixmap();
    }
    return QPixmap::fromImage(symbol.scaledToWidth(width, Qt::FastTransformation));
}
