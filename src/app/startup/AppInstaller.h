// The program's Qt side: builds the QApplication with its translator and
// fallback font, opens main windows and runs the event loop until the last
// window closes. One object on main's stack, published as g_installer.
//
// Main thread only. The application object lives as long as the installer
// (to the end of main); the main windows it opens are deleted (from the event
// loop) once they have closed. The URL-scheme timer is the installer's until
// its last tick releases it (or the installer goes first).
#pragma once

#include <QApplication>

#include <functional>
#include <memory>

class TTimer;

class AppInstaller {
public:
    // Makes one main window (not shown yet) with the parent and the first flag.
    using MainWindowFactory = std::function<QWidget*(QWidget* parent, bool first)>;
    // Installs the handler of the program's URL-scheme events once.
    using UrlEventInstall = std::function<void()>;

    // Keeps both: the application keeps a reference to the count.
    AppInstaller(int argc, char** argv);
    ~AppInstaller();
    AppInstaller(const AppInstaller&) = delete;
    AppInstaller& operator=(const AppInstaller&) = delete;

    // The application, ":/res/lang/zh_cn.qm" and the fallback font at 15 px.
    void initApp();
    // "QT_XCB_GL_INTEGRATION"=none unless set, "QT_MAC_WANTS_LAYER"=1.
    // Before any thread starts (the log's, a request's): setenv may move the
    // environment while another thread's getenv (libcurl's proxy look-up, a
    // build setting's) reads it, and that read then crashes.
    static void setEnv();
    // Prints "startMainWindow", opens a main window without parent, shows and
    // raises it. The window is deleted once it has closed.
    void startMainWindow(bool first);
    // Opens a main window with that parent; shows, raises and activates it.
    // The window is deleted once it has closed.
    static void startMainWindowAndAcitived(QWidget* parent, bool first);
    // Runs the event loop; returns its exit code.
    int execute();

    // Installs the URL-event handler on every tick of a repeating 5 ms timer,
    // 101 times (the desktop may replace a handler installed too early during
    // start-up), then stops and releases the timer. A second start counts
    // from 0 again. Nothing at start-up calls it: the web launch stays
    // dormant.
    void startUrlSchemeListener();
    // One install of the shared URL-event handler, through the install main
    // gave; nothing without one.
    void listenerUrlScheme();
    // The web launch's handler install (main sets it: the web launch stands
    // on the session core, which stands on this installer).
    void setUrlEventInstall(UrlEventInstall install);
    // The ticks of the URL-scheme timer so far; whether it still runs.
    int urlSchemeTickCount() const { return urlSchemeTicks; }
    bool isListeningForUrlScheme() const { return urlSchemeTimer != nullptr; }

    // Who makes main windows (main sets it before the first one); without
    // one, opening a main window logs an ERROR and opens nothing.
    static void setMainWindowFactory(MainWindowFactory factory);

private:
    static QWidget* createMainWindow(QWidget* parent, bool first);
    static void endWhenClosed(QWidget* window);
    void onUrlSchemeTick();

    static constexpr int kUrlSchemeTickLimit = 101;
    static constexpr int kUrlSchemeIntervalMs = 5;

    int argc;
    char** argv;
    std::unique_ptr<QApplication> application;
    // Owned while it runs; its last tick hands it to the event loop to delete.
    TTimer* urlSchemeTimer = nullptr;
    int urlSchemeTicks = 0;
    UrlEventInstall urlEventInstall;
};

// The installer of the process, published by main.
extern AppInstaller* g_installer;
