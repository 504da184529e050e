// QR pictures, text measurement and screen helpers on the offscreen platform.

#include "foundation/device/DeviceUtils.h"
#include "foundation/gui/PixmapUtils.h"
#include "foundation/gui/WidgetUtils.h"

#include "foundation/qt_test_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QScreen>

#include <qrencode.h>

#include <string>

QEV_TEST_QT_APPLICATION(QApplication);

namespace {

// The unscaled image has one pixel per module (shown in the next test), so its width is the
// symbol's module count.
int modulesOf(const std::string& text)
{
    return PixmapUtils::createQRImage(QString::fromStdString(text)).width();
}

} // namespace

TEST(QRCode, SymbolSizeFollowsTheText)
{
    // A version v symbol has 17 + 4v modules per side: version 3 gives 29 and version 4 gives 33.
    EXPECT_EQ(modulesOf("a"), 29);                         // version 3 is the smallest
    EXPECT_EQ(modulesOf(std::string(24, 'x')), 29);        // 24 bytes fill version 3 at level H
    EXPECT_EQ(modulesOf("abcdefghijklmnopqrstuvwxy"), 33); // 25 bytes need version 4
    // Each of these characters is three UTF-8 bytes, so eight of them make 24 bytes; capacity is
    // counted in bytes, not in characters.
    EXPECT_EQ(modulesOf("远程桌面远程桌面"), 29);          // 24 UTF-8 bytes
    EXPECT_EQ(modulesOf("远程桌面远程桌面a"), 33);         // 25 UTF-8 bytes
}

// The picture must equal libqrencode's own symbol for the same text and parameters, module for
// module, with palette index 0 white and 1 black.
TEST(QRCode, ModulesMatchTheEncoderWithoutQuietZone)
{
    const QString text = QStringLiteral("https://qev.example/login?code=12345");
    const QImage image = PixmapUtils::createQRImage(text);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_Indexed8);
    ASSERT_EQ(image.colorCount(), 2);
    EXPECT_EQ(image.color(0), qRgba(255, 255, 255, 255));
    EXPECT_EQ(image.color(1), qRgba(0, 0, 0, 255));

    const QByteArray bytes = text.toUtf8();
    // The arguments ask for version 3 at least, level H, 8-bit mode and case sensitivity, the same
    // choices that give the sizes checked in the previous test.
    QRcode* code = QRcode_encodeString(bytes.constData(), 3, QR_ECLEVEL_H, QR_MODE_8, 1);
    ASSERT_NE(code, nullptr);
    ASSERT_EQ(image.width(), code->width);
    ASSERT_EQ(image.height(), code->width);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The low bit of each libqrencode byte marks a dark module, matching palette index 1.
            ASSERT_EQ(image.pixelIndex(x, y), code->data[y * code->width + x] & 1) << x << "," << y;
        }
    }
    QRcode_free(code);
    // The finder pattern starts in the very corner: no white margin.
    EXPECT_EQ(image.pixelIndex(0, 0), 1);
    EXPECT_EQ(image.pixelIndex(image.width() - 1, 0), 1);
}

// With a width of exactly 7 times the module count, each output pixel (x, y) must take the colour
// of module (x / 7, y / 7): pixels 0 to 6 all belong to module 0, so the edges are not smoothed.
TEST(QRCode, ScaledToTheWidthWithSharpModules)
{
    const QString text = QStringLiteral("hello");
    const QImage symbol = PixmapUtils::createQRImage(text);
    const int modules = symbol.width();
    const int scale = 7;

    const QPixmap pixmap = PixmapUtils::createQRCode(text, modules * scale);

    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.width(), modules * scale);
    EXPECT_EQ(pixmap.height(), modules * scale);
    const QImage scaled = pixmap.toImage();
    for (int y = 0; y < scaled.height(); ++y) {
        for (int x = 0; x < scaled.width(); ++x) {
            const QRgb expected = symbol.color(symbol.pixelIndex(x / scale, y / scale));
            ASSERT_EQ(scaled.pixel(x, y), expected) << x << "," << y;
        }
    }
}

// Empty text, a width of zero or below, and text beyond capacity each give a null pixmap.
TEST(QRCode, NullPictureForEmptyTextBadWidthOrTooMuchText)
{
    EXPECT_TRUE(PixmapUtils::createQRCode(QString(), 100).isNull());
    EXPECT_TRUE(PixmapUtils::createQRCode(QStringLiteral("x"), 0).isNull());
    EXPECT_TRUE(PixmapUtils::createQRCode(QStringLiteral("x"), -5).isNull());
    // Level H holds at most 1273 bytes, in version 40.
    EXPECT_TRUE(PixmapUtils::createQRCode(QString(2000, QLatin1Char('z')), 100).isNull());
    // A width of 1 is still accepted, though it is far smaller than the symbol's modules.
    EXPECT_FALSE(PixmapUtils::createQRCode(QStringLiteral("x"), 1).isNull());
}

// The pixel size is fixed, so the results do not depend on the screen's resolution; empty text
// measures zero.
TEST(TextMeasure, WidthAndRectGrowWithTextAndFont)
{
    QFont font;
    font.setPixelSize(15);
    const QString shortText = QStringLiteral("远程");
    const QString longText = QStringLiteral("远程桌面 Remote Desktop");

    EXPECT_EQ(WidgetUtils::getTextWidth(font, QString()), 0);
    EXPECT_GT(WidgetUtils::getTextWidth(font, shortText), 0);
    EXPECT_GT(WidgetUtils::getTextWidth(font, longText), WidgetUtils::getTextWidth(font, shortText));

    const QRect rect = WidgetUtils::getTextRect(font, longText);
    EXPECT_GT(rect.width(), WidgetUtils::getTextRect(font, shortText).width());
    EXPECT_GT(rect.height(), 0);

    QFont bigger = font;
    bigger.setPixelSize(30);
    EXPECT_GT(WidgetUtils::getTextWidth(bigger, longText), WidgetUtils::getTextWidth(font, longText));
    EXPECT_GT(WidgetUtils::getTextRect(bigger, longText).height(), rect.height());
}

// On the offscreen platform the first screen's available area is what both WidgetUtils and
// DeviceUtils report.
TEST(Screen, AvailableSizeIsTheFirstScreensAvailableArea)
{
    ASSERT_FALSE(QGuiApplication::screens().isEmpty());
    const QSize first = QGuiApplication::screens().first()->availableSize();

    const TSize size = WidgetUtils::availableSize();

    EXPECT_GT(size.width(), 0);
    EXPECT_GT(size.height(), 0);
    EXPECT_EQ(size, TSize(first.width(), first.height()));
    EXPECT_EQ(DeviceUtils::screenAvailableSize(), size);
}

TEST(Screen, CentredOriginUsesIntegerDivision)
{
    // The origin is half of the leftover space, truncated: (1440 - 200) / 2 = 620, (900 - 50) / 2
    // = 425; for 201 by 51, 1239 / 2 = 619 and 849 / 2 = 424; a widget wider than the area gets a
    // negative x, (100 - 300) / 2 = -100.
    EXPECT_EQ(WidgetUtils::centredOrigin(TSize(1440, 900), QSize(200, 50)), QPoint(620, 425));
    EXPECT_EQ(WidgetUtils::centredOrigin(TSize(1440, 900), QSize(201, 51)), QPoint(619, 424));
    EXPECT_EQ(WidgetUtils::centredOrigin(TSize(100, 100), QSize(300, 100)), QPoint(-100, 0));
}

TEST(Clipboard, ClearEmptiesTheClipboard)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("copied on the host"));
    // The text is checked first, so the empty clipboard afterwards is due to clearClipboard and
    // not to a clipboard that never held anything.
    ASSERT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied on the host"));

    DeviceUtils::clearClipboard();

    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}
