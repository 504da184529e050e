// The fixture of the window tests and the small helpers they share. The
// application, its font and translation, and settings for the whole program
// come from windows_test_app.cpp.
//
// Main thread of the test only.
#pragma once

#include "fake_service/FakeService.h"
#include "foundation/qt_test_app.h"
#include "foundation/settings/CAppSetting.h"
#include "service/pojo/RMCConnectInfo.h"
#include "windows/support/OpenedPages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <string>

// Every test starts as a fresh install: a HOME of its own with settings
// read from it (g_cappSetting, the program's defaults), the fake service as
// the service base and the fake engine cleared. Afterwards the engine's
// threads are joined, the sessions the test opened ended, and the other
// windows it left open closed and deleted; a test deletes the windows it owns
// in its own TearDown before this one.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Stores the radius and reads the settings again, as a new start would.
    void useRadius(int radius);
    // Reads the settings again from the same HOME (a restart).
    void reloadSettings();

    // Named as Qt names one made before the application exists, as the
    // program-wide HOME was: the settings page shows this path.
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/qt_temp-XXXXXX")};
};

// Made on first use, after the application object; its address is the
// service base of every WindowTest (set at each SetUp).
FakeService& windowFakeService();

// A list entry of the fake engine's checks: code and key derived from the id.
RMCConnectInfo listEntry(const std::string& connectId, const std::string& remark);

// The widget as it paints itself, in logical pixels (ARGB, transparency kept).
QImage grabImage(QWidget* widget);

// The first visible top-level widget of the type and object name, or null.
template <typename T>
T* topLevel(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* typed = qobject_cast<T*>(widget)) {
            if (typed->objectName() == QLatin1String(name) && typed->isVisible()) {
                return typed;
            }
        }
    }
    return nullptr;
}

// Puts the program-wide parts a test used back as the test found them: the
// program's registry and the engine's listener live as long as the test
// program. Every session window is closed as the user closes it, which ends
// its session in the registry that opened it, and every attempt the fake
// engine handed a handle to is ended in the program's registry (a session
// left there makes a later attempt at its ID "in use", a pending one times
// out in a later test); and the program's registry is the engine's listener
// again, as it is from its start in the program (a registry of the test's
// own leaves none when it goes). Needs the settings of the test.
void endSessionsOfTheTest();

// A click in the middle of the widget as a pointer makes it: the pointer
// moves there, then the button goes down and up.
void clickWidget(QWidget* widget, Qt::MouseButton button = Qt::LeftButton);
