/*
 * Implements FileUtils' plain file and folder helpers on Qt's file classes. UTF-8 std::string
 * paths are turned into QString, and both read helpers use one shared whole-file reader. Failures
 * of folder creation and of writing are logged before false is returned. The two read helpers
 * differ only in the zero byte that fileBytes appends.
 */
#include "foundation/files/FileUtils.h"

#include "foundation/log/CommonLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstring>

namespace {

QString toQString(const std::string& text)
{
    return QString::fromUtf8(text.c_str());
}

// Reads the whole file; false when it cannot be opened for reading.
bool readAll(const std::string& path, QByteArray& content)
{
    QFile file(toQString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    content = file.readAll();
    return true;
}

} // namespace

std::string FileUtils::getHomePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString();
}

bool FileUtils::existDir(const std::string& path)
{
    return QFileInfo(toQString(path)).isDir();
}

bool FileUtils::existFile(const std::string& path)
{
    return QFileInfo::exists(toQString(path));
}

bool FileUtils::mkPathIfNotExist(const std::string& path)
{
    // An existing folder returns true at once; an empty path is never passed to mkpath and ends in
    // the logged failure.
    if (existDir(path)) {
        return true;
    }
    if (!path.empty() && QDir().mkpath(toQString(path))) {
        return true;
    }
    CommonLog::instance()->log(ERROR, "mkPathIfNotExist", "mkPathIfNotExist fail : %s", path.c_str());
    return false;
}

bool FileUtils::delFile(const std::string& path)
{
    // A missing path returns false without a removal attempt.
    if (!existFile(path)) {
        return false;
    }
    return QFile::remove(toQString(path));
}

std::vector<char> FileUtils::readFile(const std::string& path)
{
    QByteArray content;
    if (!readAll(path, content)) {
        return {};
    }
    return std::vector<char>(content.begin(), content.end());
}

std::vector<char> FileUtils::fileBytes(const std::string& path)
{
    QByteArray content;
    if (!readAll(path, content)) {
        return {};
    }
    std::vector<char> bytes(content.begin(), content.end());
    // Example: a 3-byte file "abc" gives the 4 bytes a, b, c, 0; a missing file gives no bytes at
    // all, not a lone zero.
    bytes.push_back('\0');
    return bytes;
}

std::vector<std::string> FileUtils::files(const std::string& folder)
{
    const QDir dir(toQString(folder));
    if (!dir.exists()) {
        return {};
    }
    std::vector<std::string> names;
    for (const QString& name : dir.entryList()) {
        names.push_back(name.toStdString());
    }
    return names;
}

bool FileUtils::writeToFile(const char* data, const std::string& folder, const std::string& name)
{
    // The result is not checked here; a folder that cannot be made shows up as the open failure
    // below.
    mkPathIfNotExist(folder);
    std::string path = folder;
    // A separator is added only when missing, so "logs" and "logs/" both give "logs/name", and an
    // empty folder gives "/name".
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;

    QFile file(toQString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        CommonLog::instance()->log(ERROR, "writeToFile", "writeToFile fail : %s", path.c_str());
        return false;
    }
    // A null data pointer writes an empty file; the length stops at the first NUL, so any bytes
    // after an embedded zero are never written.
    const qint64 length = data ? static_cast<qint64>(std::strlen(data)) : 0;
    const bool written = file.write(data ? data : "", length) == length && file.flush();
    file.close();
    if (!written) {
        CommonLog::instance()->log(ERROR, "writeToFile", "writeToFile fail : %s", path.c_str());
        return false;
    }
    return true;
}
