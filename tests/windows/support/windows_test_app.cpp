// Every window test program gets, before its first test: one QApplication,
// the program's translation and its fallback font as the application font at
// pixel size 15, as the program sets them at start-up, libcurl set up for
// the update check, and a HOME with settings (g_cappSetting) for the code
// that reads them outside a fixture. Each WindowTest gets a HOME of its own.

#include "foundation/qt_test_app.h"
#include "foundation/settings/CAppSetting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QTranslator>

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>

namespace {

class WindowsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        curl_global_init(CURL_GLOBAL_ALL);
        const int id = QFontDatabase::addApplicationFont(":/res/fontslib/DroidSansFallbackFull.ttf");
        if (id < 0) {
            std::fprintf(stderr, "the fallback font is not among the resources\n");
            std::abort();
        }
        QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
        font.setPixelSize(15);
        QApplication::setFont(font);
        static QTranslator translator;
        if (!translator.load(":/res/lang/zh_cn.qm")) {
            std::fprintf(stderr, "the translation is not among the resources\n");
            std::abort();
        }
        QCoreApplication::installTranslator(&translator);
        ::setenv("HOME", home.path().toUtf8().constData(), 1);
        g_cappSetting = new CAppSetting();
    }

private:
    QTemporaryDir home;
};

} // namespace

QEV_TEST_QT_APPLICATION(QApplication);
// Registered after the application's environment, so it runs after it.
static ::testing::Environment* const windowsEnvironment = ::testing::AddGlobalTestEnvironment(new WindowsEnvironment());
