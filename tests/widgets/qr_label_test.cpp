// The QR label from its grabbed pixels: the plain code, the progress and
// scanned overlays and how they replace each other, nothing before a code,
// the horizontal offset with clipping, and the click over the code.

#include "widgets/support/widget_test_support.h"

#include "foundation/gui/PixmapUtils.h"
#include "foundation/gui/WidgetUtils.h"
#include "widgets/qr/QrLabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

constexpr int kSide = 200;

QImage ownPaint(QWidget* widget);

class QrLabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A child, as on its page: a window would paint its own background.
        label = new QrLabel(&host);
        label->setFixedSize(260, 230);
        code = PixmapUtils::createQRCode(QStringLiteral("https://qev.example/qr?c=0123456789"), kSide);
        ASSERT_EQ(code.width(), kSide);
        icon = QPixmap(QStringLiteral(":/images/ls.png"));
        ASSERT_FALSE(icon.isNull());
        QFont font;
        font.setPixelSize(15);
        textHeight = WidgetUtils::getTextRect(font, QStringLiteral("扫码成功")).height();
    }

    // The dimmed code with no text: what every overlay adds to.
    QImage dimOnly()
    {
        QWidget otherHost;
        auto* plain = new QrLabel(&otherHost);
        plain->setFixedSize(label->size());
        plain->setImage(code);
        plain->setProgress(true, QString());
        return ownPaint(plain);
    }

    // Where the image differs from the reference.
    static QRect differences(const QImage& image, const QImage& reference)
    {
        QRect bounds;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != reference.pixel(x, y)) {
                    bounds |= QRect(x, y, 1, 1);
                }
            }
        }
        return bounds;
    }

    int iconTop() const { return (kSide - textHeight - 7 - icon.height()) / 2; }
    QRect iconRect() const { return QRect((kSide - icon.width()) / 2, iconTop(), icon.width(), icon.height()); }

    QWidget host;
    QrLabel* label = nullptr;
    QPixmap code;
    QPixmap icon;
    int textHeight = 0;
};

// What the label paints itself, over transparency (a grab would add the
// palette's background first).
QImage ownPaint(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool centredAt(const QRect& box, int centre, int tolerance)
{
    return std::abs(box.center().x() - centre) <= tolerance && std::abs(box.center().y() - centre) <= tolerance;
}

} // namespace

TEST_F(QrLabelTest, NothingIsPaintedBeforeACodeEvenWithAnOverlayOn)
{
    for (const auto& overlay : std::vector<std::function<void()>>{
             [&] { label->setProgress(true, QStringLiteral("加载中..")); }, [&] { label->scanSuccess(); }}) {
        overlay();
        EXPECT_TRUE(boundsWhere(ownPaint(label), [](const QColor& c) { return c.alpha() > 0; }).isEmpty());
    }
}

TEST_F(QrLabelTest, TheStatesFromTheirPixels)
{
    label->setImage(code);
    const QImage codeImage = code.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage dim = dimOnly();
    const QColor dimmedWhite = dim.pixelColor(0, 0);
    ASSERT_EQ(codeImage.pixelColor(0, 0), QColor(Qt::black)) << "finder pattern corner";

    struct Case {
        const char* state;
        std::function<void()> enter;
        bool dimmed;
        bool text;
        bool icon;
    };
    const std::vector<Case> cases = {
        {"shown", [&] { label->setProgress(false, QString()); }, false, false, false},
        {"loading", [&] { label->setProgress(true, QStringLiteral("加载中..")); }, true, true, false},
        {"scanned", [&] { label->scanSuccess(); }, true, true, true},
        {"expired", [&] { label->setProgress(true, QStringLiteral("二维码已失效")); }, true, true, false},
        {"scanned again", [&] { label->scanSuccess(); }, true, true, true},
        {"shown again", [&] { label->setProgress(false, QStringLiteral("加载中..")); }, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        c.enter();
        EXPECT_EQ(label->isScanned(), c.icon);
        const QImage image = ownPaint(label);
        // Outside the code's square nothing is painted, with or without overlay.
        EXPECT_EQ(image.pixelColor(kSide + 5, 50).alpha(), 0);
        EXPECT_EQ(image.pixelColor(50, kSide + 5).alpha(), 0);
        if (!c.dimmed) {
            EXPECT_TRUE(differences(image.copy(0, 0, kSide, kSide), codeImage).isEmpty());
            continue;
        }
        EXPECT_NE(dimmedWhite, QColor(Qt::white));
        const QRect added = differences(image, dim);
        ASSERT_FALSE(added.isEmpty());
        EXPECT_TRUE(QRect(0, 0, kSide, kSide).contains(added));
        // The icon's upper part, above where a centred line of text lies.
        const QRect iconArea = iconRect().adjusted(0, 0, 0, -(icon.height() - 20));
        const QRect iconPixels = differences(image.copy(iconArea), dim.copy(iconArea));
        if (c.icon) {
            // Icon, 7-px gap and text centred as one group; each centred across.
            EXPECT_FALSE(iconPixels.isEmpty());
            EXPECT_GE(added.top(), iconTop());
            EXPECT_LE(added.bottom(), iconTop() + icon.height() + 7 + textHeight);
            EXPECT_NEAR(added.center().x(), kSide / 2, 3);
        } else {
            // A centred line of text, and nothing where the icon would be.
            EXPECT_TRUE(iconPixels.isEmpty());
            EXPECT_TRUE(centredAt(added, kSide / 2, 3)) << added.center().x() << "," << added.center().y();
            EXPECT_LE(added.height(), textHeight);
        }
    }
}

TEST_F(QrLabelTest, MovingTheCodeShiftsItAndItsOverlayAndClipsAtTheEdge)
{
    label->setImage(code);
    label->scanSuccess();
    const QImage before = ownPaint(label);
    label->moveImage(-60);
    EXPECT_EQ(label->getImageX(), -60);
    const QImage after = ownPaint(label);
    for (int y = 0; y < kSide; y += 3) {
        for (int x = 0; x < kSide - 60; x += 3) {
            ASSERT_EQ(after.pixel(x, y), before.pixel(x + 60, y)) << x << "," << y;
        }
        ASSERT_EQ(after.pixelColor(kSide - 60 + 2, y).alpha(), 0);
    }
}

TEST_F(QrLabelTest, AReleaseOverTheCodeReportsAClick)
{
    label->setImage(code);
    label->moveImage(30);
    QSignalSpy clicked(label, &QrLabel::qrImageClicked);
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(10, 50));
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(30 + kSide, 50));
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(100, 120));
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(30, 5));
    EXPECT_EQ(clicked.count(), 2);
}
