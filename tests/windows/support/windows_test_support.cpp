/*
 * Implements the per-test window fixture: SetUp points HOME at the fixture's own temporary folder
 * and reads settings from it, and TearDown deletes every top-level window and then the settings.
 * OpenedPages captures http and https URLs while it lives; grabImage and clickWidget act on one
 * widget.
 */
#include "windows/support/windows_test_support.h"

#include <QApplication>
#include <QtTest/QTest>

#include <cstdlib>

void WindowsTest::SetUp()
{
    ASSERT_TRUE(home.isValid());
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    // HOME is set first, so the new settings read this test's folder.
    reloadSettings();
}

void WindowsTest::TearDown()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        widget->hide();
        widget->deleteLater();
    }
    // This delivers the deleteLater requests now, so the windows are gone before g_cappSetting is
    // deleted and set to null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete g_cappSetting;
    g_cappSetting = nullptr;
}

void WindowsTest::useRadius(int radius)
{
    g_cappSetting->setWindowRadius(radius);
    reloadSettings();
}

void WindowsTest::reloadSettings()
{
    delete g_cappSetting;
    g_cappSetting = new CAppSetting();
}

OpenedPages::OpenedPages()
{
    for (const char* scheme : {"http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

OpenedPages::~OpenedPages()
{
    for (const char* scheme : {"http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

QImage grabImage(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

void clickWidget(QWidget* widget, Qt::MouseButton button)
{
    const QPoint centre = widget->rect().center();
    QTest::mousePress(widget, button, Qt::NoModifier, centre);
    QTest::mouseRelease(widget, button, Qt::NoModifier, centre);
}
