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
// threads are joined and the windows the test left open closed and deleted
// (session windows but for: their registry owns them); a test deletes the
// windows it owns in its own TearDown before this one.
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
// service base of the whole program from then on.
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

// A click in the middle of the widget as a pointer makes it: the pointer
// moves there, then the button goes down and up.
void clickWidget(QWidget* widget, Qt::MouseButton button = Qt::LeftButton);
