#pragma once

#include <QString>
#include <QUrl>

#include <string>

// Desktop services: opening web pages, local files and folders with the
// desktop's default handler, and the desktop entry of a Linux build. The
// opening functions run on the GUI thread; openOnMainThread may be called
// from any thread.
class AppUtils {
public:
    // Web addresses (http, https) and absolute local paths; other texts and
    // local programs are refused with a log line. Nothing is reported back.
    static void openUrlByDefaultBrower(const QString& url);
    static void openUrlByDefaultBrower(const std::string& url);
    // Any thread: openUrlByDefaultBrower, handed to the main thread (the
    // desktop's URL handlers live there); nothing without an application.
    static void openOnMainThread(const QString& url);
    // Shows the local folder in the file manager.
    static void openDirDialog(const std::string& folder);
    // On a Linux build, copies the installed "qevcloud.desktop" to the
    // user's desktop unless it is already there; elsewhere nothing.
    static void createShortcut();

    // The URL handed to the desktop for a text: a web address when its scheme
    // is http or https, a file URL for an absolute local path (so "#", "?"
    // and "%" stay part of the file name), otherwise an empty URL.
    static QUrl urlForOpening(const QString& text);
    // A local file or folder that the desktop would run rather than show:
    // anything executable and the launcher types of the desktops.
    static bool isProgram(const QString& localPath);
    // The work of createShortcut with its inputs given. True when it copied.
    static bool installDesktopEntry(int platform, const QString& desktopFolder, const QString& installedEntry);
};
