// The host's requests to open a file of the local S: folder (texts "s:\..."),
// and the ".7z" archives among them, which are unpacked beside themselves
// first. The host can write any file into that folder, so only paths that
// really lie inside it are opened: the check is made on the canonical paths
// (symbolic links resolved), component by component, and a sibling folder
// such as "SDisk2" does not count. Programs and launchers are refused by
// AppUtils.
//
// Threads: resolving and listing run on any thread; extraction runs on a
// worker of the global thread pool, never on the caller's thread; opening is
// handed to the main thread (the desktop's URL handlers live there).
#pragma once

#include <QString>

#include <optional>
#include <string>

class SDiskFiles {
public:
    // The S: folder of the current settings; the given one where the process
    // has no settings (the session's record, or none).
    static std::string currentFolder(const std::string& withoutSettings = std::string());

    // The local path a "s:" text names inside the S: folder, or none (with
    // a warning) when it names nothing there.
    static std::optional<QString> resolve(const QString& sDiskFolder, const std::string& text);
    // The entry of an unpacked archive's folder that is opened: the first,
    // in name order ignoring case, whose name is longer than three
    // characters; none when there is none or it leads out of the S: folder.
    static std::optional<QString> firstEntryToOpen(const QString& sDiskFolder, const QString& unpackedFolder);
    // The folder an archive is unpacked into: its path without ".7z".
    static QString unpackFolderOf(const QString& archivePath);
    static bool isArchive(const QString& path);

    // The whole request: resolves, unpacks an archive on a worker, opens the
    // file on the main thread. Any thread; returns at once.
    static void open(const QString& sDiskFolder, const std::string& text);

    // True when path (existing, canonical) is the folder or lies below it.
    static bool isInside(const QString& canonicalFolder, const QString& canonicalPath);
};
