#pragma once

#include <QString>

#include <string>
#include <vector>

// Static helpers over files and folders. Paths are UTF-8 texts.
class FileUtils {
public:
    // The user's home folder (follows $HOME).
    static std::string getHomePath();

    // A folder exists at the path.
    static bool existDir(const std::string& path);
    // Anything exists at the path; a folder counts.
    static bool existFile(const std::string& path);
    // True when the folder exists or was created with its missing parents.
    static bool mkPathIfNotExist(const std::string& path);
    // Removes the file; false when nothing is there or the removal failed.
    static bool delFile(const std::string& path);

    // The file's bytes; empty when it is missing or unreadable.
    static std::vector<char> readFile(const std::string& path);
    // The file's bytes followed by one zero byte, so callers may treat the
    // result as a C string; empty (no zero byte) when missing or unreadable.
    static std::vector<char> fileBytes(const std::string& path);
    // Entry names of the folder, "." and ".." included, hidden ones left out,
    // sorted by name without regard to case; empty when there is no folder.
    static std::vector<std::string> files(const std::string& folder);

    // Replaces the file folder/name with the text up to its NUL byte,
    // creating the folder first. False (with an ERROR line) when the file
    // cannot be opened or not all of the text was written.
    static bool writeToFile(const char* data, const std::string& folder, const std::string& name);

    // Extracts the 7z archive into the folder, creating the folder (with its
    // parents) first. Returns a7zUncompress's code (SevenZipExtractor.h).
    static int unCompress7zFile(const QString& archivePath, const QString& outputFolder);
    static int unCompress7zFileStd(const std::string& archivePath, const std::string& outputFolder);
    // Into the folder named like the archive without ".7z" (its last three
    // characters).
    static int unCompress7zFile(const QString& archivePath);
};
