#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

// Pictures of QR codes. GUI thread, after the application object exists.
class PixmapUtils {
public:
    // The QR code of the text's UTF-8 bytes (version 3 or larger, error
    // correction H, no quiet zone) scaled to width x width pixels; a null
    // pixmap for an empty text, a text no symbol can hold or a width <= 0.
    static QPixmap createQRCode(const QString& text, int width);
    // The same symbol at one pixel per module: colour 0 white, colour 1 black.
    static QImage createQRImage(const QString& text);
};
