/*
 * Turns a host's "s:" text into a local file inside the S: folder and opens it, unpacking ".7z"
 * archives first. resolve strips the prefix, trims spaces, turns backslashes into slashes and
 * canonicalizes, then isInside compares the result with the canonical folder. open hands plain
 * files to the main thread, while extraction and firstEntryToOpen, which checks the chosen entry
 * again, run on a pool worker.
 */
#include "app/session/SDiskFiles.h"

#include "foundation/files/FileUtils.h"
#include "foundation/gui/AppUtils.h"
#include "foundation/log/CommonLog.h"
#include "foundation/settings/CAppSetting.h"

#include <QFileInfo>
#include <QThreadPool>

namespace {

const char kTag[] = "openSDisk7ZipFile";

QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

std::string SDiskFiles::currentFolder(const std::string& withoutSettings)
{
    // Without a settings object the caller's folder is returned, an empty string by default.
    return g_cappSetting != nullptr ? g_cappSetting->getSDiskPath() : withoutSettings;
}

bool SDiskFiles::isInside(const QString& canonicalFolder, const QString& canonicalPath)
{
    if (canonicalFolder.isEmpty() || canonicalPath.isEmpty()) {
        return false;
    }
    // The trailing slash keeps "/a/SDisk" from matching "/a/SDisk2/x", while the folder itself
    // still matches by equality.
    const QString folder = canonicalFolder.endsWith('/') ? canonicalFolder : canonicalFolder + '/';
    return canonicalPath == canonicalFolder || canonicalPath.startsWith(folder);
}

std::optional<QString> SDiskFiles::resolve(const QString& sDiskFolder, const std::string& text)
{
    if (text.size() < 2) {
        return std::nullopt;
    }
    // The first two characters are dropped whatever they are: "s:\docs\a.txt" leaves
    // "\docs\a.txt", which becomes "/docs/a.txt".
    QString relative = QString::fromStdString(text.substr(2));
    while (relative.startsWith(' ')) {
        relative.remove(0, 1);
    }
    while (relative.endsWith(' ')) {
        relative.chop(1);
    }
    relative.replace('\\', '/');
    // The S: folder and the rest are joined as the host wrote them, without
    // a separator; the containment check below rejects what that lets out.
    const QString path = sDiskFolder + relative;
    const QString resolved = canonical(path);
    if (resolved.isEmpty()) {
        return std::nullopt; // nothing there: nothing to report
    }
    if (!isInside(canonical(sDiskFolder), resolved)) {
        CommonLog::instance()->log(WARN, kTag, "refused a path outside the S: folder : %s", text.c_str());
        return std::nullopt;
    }
    return resolved;
}

bool SDiskFiles::isArchive(const QString& path)
{
    return path.toLower().endsWith(".7z");
}

QString SDiskFiles::unpackFolderOf(const QString& archivePath)
{
    // Drops the last three characters, so "x/a.7z" unpacks into "x/a". It assumes a path that
    // isArchive accepted.
    return archivePath.left(archivePath.size() - 3);
}

std::optional<QString> SDiskFiles::firstEntryToOpen(const QString& sDiskFolder, const QString& unpackedFolder)
{
    for (const std::string& name : FileUtils::files(unpackedFolder.toStdString())) {
        // Names of three characters or fewer are skipped. The first longer name is checked and
        // returned, so a later name is never tried even when the first one is refused.
        if (QString::fromStdString(name).size() <= 3) {
            continue;
        }
        const QString entry = canonical(unpackedFolder + "/" + QString::fromStdString(name));
        if (!isInside(canonical(sDiskFolder), entry)) {
            CommonLog::instance()->log(WARN, kTag, "refused an unpacked entry outside the S: folder");
            return std::nullopt;
        }
        return entry;
    }
    return std::nullopt;
}

void SDiskFiles::open(const QString& sDiskFolder, const std::string& text)
{
    const std::optional<QString> path = resolve(sDiskFolder, text);
    if (!path) {
        return;
    }
    if (!isArchive(*path)) {
        AppUtils::openOnMainThread(*path);
        return;
    }
    const QString archive = *path;
    // The folder and the archive path are captured by value, so the worker keeps its own copies
    // after open has returned.
    QThreadPool::globalInstance()->start([sDiskFolder, archive] {
        const QString folder = unpackFolderOf(archive);
        FileUtils::unCompress7zFileStd(archive.toStdString(), folder.toStdString());
        if (const std::optional<QString> entry = firstEntryToOpen(sDiskFolder, folder)) {
            AppUtils::openOnMainThread(*entry);
        }
    });
}
