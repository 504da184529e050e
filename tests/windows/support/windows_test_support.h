// Helpers of the window tests: a fixture with a HOME and settings of its own
// per test, a catcher for the pages the windows open in the browser, and
// small finders. The application, font and translation come from
// windows_test_app.cpp.
#pragma once

#include "foundation/qt_test_app.h"
#include "foundation/settings/CAppSetting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <memory>

class ToastWidget;

// A fresh HOME and freshly read settings (g_cappSetting) for every test;
// the windows a test leaves open are closed and deleted after it.
class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Stores the radius and reads the settings again, as a new start would.
    void useRadius(int radius);
    // Reads the settings again from the same HOME (a restart).
    void reloadSettings();

    QTemporaryDir home;
};

// Catches every http(s) page the code hands to the desktop.
class OpenedPages : public QObject {
    Q_OBJECT
public:
    OpenedPages();
    ~OpenedPages() override;
    QList<QUrl> pages;

public slots:
    void open(const QUrl& url) { pages.append(url); }
};

// The widget as it paints itself, in logical pixels (ARGB, transparency kept).
QImage grabImage(QWidget* widget);

// The first top-level widget of the type and object name, or null.
template <typename T>
T* topLevel(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* typed = qobject_cast<T*>(widget)) {
            if (typed->objectName() == QLatin1String(name) && typed->isVisible())
                return typed;
        }
    }
    return nullptr;
}

// A left click in the middle of the widget (press and release).
void clickWidget(QWidget* widget, Qt::MouseButton button = Qt::LeftButton);
