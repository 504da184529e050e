// The program's resources reach every executable that links the widget
// library: pictures, the compiled translation and the fallback font.

#include "widgets/support/widget_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImageReader>
#include <QSvgRenderer>
#include <QTranslator>

TEST(Resources, EveryPictureTheWindowsNameIsThereAndLoads)
{
    const char* pictures[] = {
        ":/images/arr_right.png",  ":/images/downarrow.png",    ":/images/ls.png",
        ":/images/icon_lauch.png", ":/images/login_banner.png", ":/images/pop_open.png",
        ":/images/nav_scan.png",   ":/images/verkey_login.png", ":/images/verpwd_login.png",
    };
    for (const char* path : pictures) {
        QImageReader reader(path);
        const QImage image = reader.read();
        EXPECT_FALSE(image.isNull()) << path << ": " << reader.errorString().toStdString();
    }
    // The SVG icons are named both with and without the slash after the colon.
    for (const char* path : {":images/ic_clear.svg", ":/images/expand_more.svg"}) {
        EXPECT_TRUE(QSvgRenderer(QString(path)).isValid()) << path;
    }
}

// Sizes that the pages lay themselves out by.
TEST(Resources, PicturesHaveTheSizesThePagesAssume)
{
    EXPECT_EQ(QImage(":/images/login_banner.png").size(), QSize(840, 240));
    EXPECT_EQ(QImage(":/images/icon_lauch.png").size(), QSize(256, 256));
    EXPECT_EQ(QImage(":/images/arr_right.png").size(), QSize(24, 24));
    const QImage scanHint(":/images/nav_scan.png");
    const QImage scanned(":/images/ls.png");
    // The scanned mark sits above its text inside the code's square.
    EXPECT_LE(scanned.height(), scanHint.width() - 20 - 7);
    EXPECT_LE(2 * scanHint.width() + 20, 421);
}

TEST(Resources, ChineseTranslationGivesTheTextsOfTheFiveKeys)
{
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(":/res/lang/zh_cn.qm"));
    installTranslatorAndWait(&chinese);
    EXPECT_EQ(QObject::tr("login"), QString::fromUtf8("登录"));
    EXPECT_EQ(QObject::tr("pl_input_pwd"), QString::fromUtf8("请输入密码"));
    EXPECT_EQ(QObject::tr("remember_password"), QString::fromUtf8("记住密码"));
    EXPECT_EQ(QObject::tr("auto_login"), QString::fromUtf8("自动登录"));
    EXPECT_EQ(QObject::tr("pl_input_uname"), QString::fromUtf8("请输入账号"));
    removeTranslatorAndWait(&chinese);
    EXPECT_EQ(QObject::tr("login"), QString("login"));
}

TEST(Resources, FallbackFontIsTheApplicationFontAndCoversChinese)
{
    EXPECT_TRUE(QFile::exists(":/res/fontslib/DroidSansFallbackFull.ttf"));
    const QFont font = QApplication::font();
    EXPECT_EQ(QFontInfo(font).family(), QString("Droid Sans Fallback"));
    EXPECT_EQ(font.pixelSize(), 15);
    // Boxes for missing glyphs would measure like two Latin letters.
    const QFontMetrics metrics(font);
    EXPECT_GT(metrics.horizontalAdvance(QString::fromUtf8("中文")), metrics.horizontalAdvance("ab"));
}
