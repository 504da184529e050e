/*
 * Hands web addresses, local files and folders to the desktop's default handler, and copies a
 * desktop launcher onto a Linux user's desktop. Every opening path goes through urlForOpening or
 * openDirDialog's own check and then openWithDesktop. An empty URL, or a local program as judged
 * by isProgram, is logged and refused there. openOnMainThread only queues openUrlByDefaultBrower
 * onto the application's thread.
 */
#include "foundation/gui/AppUtils.h"

#include "foundation/device/DeviceUtils.h"
#include "foundation/log/CommonLog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

// The installed launcher that createShortcut copies.
const char kInstalledDesktopEntry[] = "/opt/tarvellqevcloud/qevcloud.desktop";
const char kDesktopEntryName[] = "qevcloud.desktop";

// Types the desktops launch when asked to open them (macOS bundles and
// scripts, freedesktop launchers, Java archives, shell scripts).
const QStringList& launcherSuffixes()
{
    // isProgram matches these against the file's last suffix, ignoring case, so "run.SH" counts.
    static const QStringList suffixes{"app",    "command", "tool", "terminal", "workflow",
                                      "action", "desktop", "jar",  "sh"};
    return suffixes;
}

void openWithDesktop(const QUrl& url, const QString& text)
{
    // An empty URL means urlForOpening or openDirDialog rejected the text. The log tag is the
    // public function's name.
    if (url.isEmpty()) {
        CommonLog::instance()->log(WARN, "openUrlByDefaultBrower", "refused to open : %s", text.toUtf8().constData());
        return;
    }
    // Only local files are checked. Web addresses go straight to the desktop.
    if (url.isLocalFile() && AppUtils::isProgram(url.toLocalFile())) {
        CommonLog::instance()->log(WARN, "openUrlByDefaultBrower", "refused to run a program : %s",
                                   text.toUtf8().constData());
        return;
    }
    // The desktop reports nothing useful when it cannot open the URL.
    QDesktopServices::openUrl(url);
}

} // namespace

QUrl AppUtils::urlForOpening(const QString& text)
{
    const QUrl web(text, QUrl::TolerantMode);
    if (web.isValid() && (web.scheme() == QLatin1String("http") || web.scheme() == QLatin1String("https")) &&
        !web.host().isEmpty()) {
        return web;
    }
    // Any text that is not a web address and does not start with '/', such as "docs/a.txt" or a
    // "mailto:" text, gives the empty URL that openWithDesktop refuses.
    if (!text.startsWith(QLatin1Char('/'))) {
        return QUrl();
    }
    return QUrl::fromLocalFile(text);
}

bool AppUtils::isProgram(const QString& localPath)
{
    // Resolving the canonical path follows symbolic links, so a link to an executable is judged by
    // its target. A path that does not exist has an empty canonical path and is not a program.
    const QFileInfo target(QFileInfo(localPath).canonicalFilePath());
    if (!target.exists()) {
        return false;
    }
    if (launcherSuffixes().contains(target.suffix(), Qt::CaseInsensitive)) {
        return true;
    }
    // Folders usually carry the execute permission too; requiring a file keeps them openable.
    return target.isFile() && target.isExecutable();
}

bool AppUtils::installDesktopEntry(int platform, const QString& desktopFolder, const QString& installedEntry)
{
    if (platform != DeviceUtils::kPlatformLinux || desktopFolder.isEmpty()) {
        return false;
    }
    const QString onDesktop = desktopFolder + "/" + kDesktopEntryName;
    // An entry already on the desktop is never overwritten, and a missing installed entry gives
    // false.
    if (QFileInfo::exists(onDesktop) || !QFileInfo::exists(installedEntry)) {
        return false;
    }
    return QFile::copy(installedEntry, onDesktop);
}

void AppUtils::openUrlByDefaultBrower(const QString& url)
{
    // The raw text is passed along only for the refusal log line.
    openWithDesktop(urlForOpening(url), url);
}

void AppUtils::openUrlByDefaultBrower(const std::string& url)
{
    openUrlByDefaultBrower(QString::fromStdString(url));
}

void AppUtils::openOnMainThread(const QString& url)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    // The lambda captures url by value, so it outlives the caller. The queued call runs it in the
    // application object's thread once its event loop gets there.
    QMetaObject::invokeMethod(
        app, [url] { openUrlByDefaultBrower(url); }, Qt::QueuedConnection);
}

void AppUtils::openDirDialog(const std::string& folder)
{
    const QString path = QString::fromStdString(folder);
    // A relative folder becomes an empty URL and is refused with a log line.
    openWithDesktop(QDir::isAbsolutePath(path) ? QUrl::fromLocalFile(path) : QUrl(), path);
}

void AppUtils::createShortcut()
{
    // The copied-or-not result is dropped.
    installDesktopEntry(DeviceUtils::getPlatform(), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                        QString::fromLatin1(kInstalledDesktopEntry));
}
