// Every widget test program gets, before its first test: a HOME of its own (a
// temporary folder, so that the settings the widgets read start empty), one
// QApplication, and the program's fallback font as the application font at
// pixel size 15, as the program sets it at start-up. Test files need nothing
// for this; they include widget_test_support.h for the helpers.

#include "foundation/qt_test_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

QTemporaryDir& testHome()
{
    static QTemporaryDir home;
    return home;
}

// Runs at load time, before any test or application object.
const bool homeIsSet = [] {
    ::setenv("HOME", testHome().path().toUtf8().constData(), 1);
    return true;
}();

class WidgetFontEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const int id = QFontDatabase::addApplicationFont(":/res/fontslib/DroidSansFallbackFull.ttf");
        if (id < 0) {
            std::fprintf(stderr, "the fallback font is not among the resources\n");
            std::abort();
        }
        QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
        font.setPixelSize(15);
        QApplication::setFont(font);
    }
};

} // namespace

QEV_TEST_QT_APPLICATION(QApplication);
// Registered after the application's environment, so it runs after it.
static ::testing::Environment* const widgetFontEnvironment =
    ::testing::AddGlobalTestEnvironment(new WidgetFontEnvironment());
