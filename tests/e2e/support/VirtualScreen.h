// An X server of the test's own (a VirtualDisplay, no window manager) and
// what a user does and sees on it: windows found by their title through
// xdotool, clicks and keys through xdotool (the X test extension: the
// program gets them as real input), pixels read straight from the screen,
// screenshots with ImageMagick's `import -window root`.
//
// Main thread of the test only. The destructor ends the server.
#pragma once

#include "xdisplay/VirtualDisplay.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>

struct _XDisplay;

class VirtualScreen {
public:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;

    // Logs go to logFolder.
    explicit VirtualScreen(const QString& logFolder);
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    // Starts the server and connects to it; false when that fails.
    bool start();
    // ":<n>"
    QString display() const { return QString::fromStdString(server.name()); }

    // Mapped windows whose title matches the regular expression (xdotool's
    // --name), as X window ids.
    QStringList visibleWindows(const QString& titlePattern);
    // The first visible window with exactly this title; waits for it.
    QString waitForWindow(const QString& title, int timeoutMs);
    // Waits until no visible window has exactly this title.
    bool waitForNoWindow(const QString& title, int timeoutMs);
    // Waits until the keyboard goes to the window: a program that activated
    // another of its windows holds the input focus there, whatever the
    // pointer, until it takes a click or its own activation of this window.
    bool waitForFocus(const QString& window, int timeoutMs);
    QString windowTitle(const QString& window);
    // The window's _NET_WM_STATE atoms by name (what it asked a window
    // manager for: "_NET_WM_STATE_MAXIMIZED_HORZ", ...).
    QStringList windowStates(const QString& window);
    // Asks the window to close, as a window manager does for its close
    // button (WM_DELETE_WINDOW).
    void closeWindow(const QString& window);
    // Position on the screen and size; empty when the window is gone.
    QRect windowGeometry(const QString& window);

    // A click with the first button at a point relative to the window (the
    // pointer stays there, so with no window manager the keyboard goes to
    // that window).
    void click(const QString& window, int x, int y);
    // Moves the pointer there without clicking.
    void hover(const QString& window, int x, int y);
    // Types ASCII text into whatever has the keyboard.
    void type(const QString& text);
    // One key by its X name: "Return", "KP_Enter", "BackSpace", "ctrl+a".
    void key(const QString& keyName);

    // The screen's pixels in rect (screen coordinates); a null image on failure.
    QImage grab(const QRect& rect);
    // Waits until every pixel of rect is within tolerance of colour.
    bool waitForColour(const QRect& rect, const QColor& colour, int timeoutMs, int tolerance = 8);
    // Writes the whole screen as a PNG with `import -window root`.
    bool screenshot(const QString& path);

private:
    // Runs a helper program against this display; its stdout, or a null
    // array when it failed.
    QByteArray run(const QString& program, const QStringList& arguments, int timeoutMs = 20000);

    QString logFolder;
    VirtualDisplay server;
    _XDisplay* connection = nullptr;
};

// True when every pixel of image is within tolerance (per channel) of colour.
bool allPixelsNear(const QImage& image, const QColor& colour, int tolerance);
