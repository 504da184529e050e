#include "foundation/data/DataBaseDelegate.h"

#include "build_settings.h"

#include "foundation/files/FileUtils.h"
#include "foundation/json/JsonUtils.h"
#include "foundation/log/CommonLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cstdlib>
#include <QSaveFile>
#include <QStringList>

namespace {

// The folders and files hold the settings, the login history and the
// remembered login, so nobody but the owner may read them.
constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Creates folder (below home) with its missing parents; the folders made here
// are owner-only, folders that already existed keep their permissions.
bool makeOwnerOnlyPath(const QString& home, const QString& folder)
{
    QStringList missing;
    QString current = home;
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + part;
        if (!QFileInfo(current).isDir()) {
            missing << current;
        }
    }
    if (!QDir().mkpath(home + folder)) {
        return false;
    }
    for (const QString& created : missing) {
        QFile::setPermissions(created, kOwnerOnlyFolder);
    }
    return true;
}

QVariantList toVariantList(const std::vector<std::map<std::string, JsonValue>>& records)
{
    QVariantList list;
    for (const auto& record : records) {
        list.append(JsonUtils::jsonValue2variant(JsonValue(record)));
    }
    return list;
}

QVariantMap toVariantMap(const std::map<std::string, JsonValue>& record)
{
    return JsonUtils::jsonValue2variant(JsonValue(record)).toMap();
}

} // namespace

std::string DataBaseDelegate::identity(const char* text)
{
    return text ? std::string(text) : std::string();
}

bool DataBaseDelegate::createDataBaseIfNoExist(const QString& fileName, const QString& folder)
{
    name = fileName;
    const QString home = QString::fromStdString(FileUtils::getHomePath());
    const QString folderPath = home + folder;
    if (!QFileInfo(folderPath).isDir() && !makeOwnerOnlyPath(home, folder)) {
        return false;
    }
    path = folderPath + QLatin1Char('/') + name;
    return true;
}

bool DataBaseDelegate::createDataBaseIfNoExistStd(const std::string& fileName, const std::string& folder)
{
    return createDataBaseIfNoExist(QString::fromStdString(fileName), QString::fromStdString(folder));
}

bool DataBaseDelegate::useDataBase(const QString& fileName, bool /*flag*/, const QString& folder)
{
    destroy();
    return createDataBaseIfNoExist(fileName, folder);
}

bool DataBaseDelegate::useDataBaseStd(const std::string& fileName, bool flag, const std::string& folder)
{
    return useDataBase(QString::fromStdString(fileName), flag, QString::fromStdString(folder));
}

bool DataBaseDelegate::openAndReadAll(const TextTransform& transform)
{
    if (opened) {
        return false;
    }
    opened = true;

    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Never more than the largest real file and one byte: a larger one is
    // damaged whatever it holds, and reading it whole would hold the start.
    // The buffer is sized by the file, not by the limit: a read of n bytes
    // allocates n up front, and the limit is far above any real file.
    const qint64 maxBytes = maxFileBytes();
    QByteArray content;
    bool oversized = file.size() > maxBytes;
    if (!oversized) {
        content = file.read(file.size() + 1);
        oversized = content.size() > maxBytes;
    }
    file.close();
    if (oversized) {
        return discardDamagedFile("larger than the largest data file");
    }
    if (content.isEmpty()) {
        return true;
    }

    const std::string text = transform(content.constData());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text.c_str()), &error);
    if (error.error != QJsonParseError::NoError) {
        // Damaged, truncated or written under another key: nothing in it can
        // be trusted, so start over with an empty record.
        return discardDamagedFile("unreadable");
    }
    array = document.isArray() ? document.array() : QJsonArray();
    return true;
}

bool DataBaseDelegate::discardDamagedFile(const char* why)
{
    const bool removed = QFile::remove(path);
    CommonLog::instance()->log(WARN, "openAndReadAll", "%s data file %s %s", why, name.toUtf8().constData(),
                               removed ? "removed" : "could not be removed");
    return removed;
}

qint64 DataBaseDelegate::maxFileBytes()
{
    return std::strtoll(build_settings::QEV_DATA_FILE_MAX_BYTES, nullptr, 10);
}

bool DataBaseDelegate::openAndReadAllStd(const TextTransform& transform)
{
    return openAndReadAll(transform);
}

QVariantMap DataBaseDelegate::getFirst(const TextTransform& transform)
{
    openAndReadAll(transform);
    if (array.isEmpty()) {
        return QVariantMap();
    }
    return array.first().toObject().toVariantMap();
}

std::map<std::string, JsonValue> DataBaseDelegate::getFirstStd(const TextTransform& transform)
{
    const QVariantMap first = getFirst(transform);
    std::map<std::string, JsonValue> record;
    for (auto it = first.cbegin(); it != first.cend(); ++it) {
        record[it.key().toStdString()] = JsonUtils::variant2JsonValue(it.value());
    }
    return record;
}

void DataBaseDelegate::addDatasNoSave(const QVariantMap& record, const TextTransform& transform)
{
    openAndReadAll(transform);
    array.append(QJsonObject::fromVariantMap(record));
}

void DataBaseDelegate::addDatasNoSaveStd(const std::map<std::string, JsonValue>& record, const TextTransform& transform)
{
    QVariantMap map;
    for (const auto& [key, value] : record) {
        map.insert(QString::fromStdString(key), JsonUtils::jsonValue2variant(value));
    }
    addDatasNoSave(map, transform);
}

bool DataBaseDelegate::reSave(const QVariantList& records, const TextTransform& transform)
{
    if (records.isEmpty()) {
        return false;
    }
    array = QJsonArray::fromVariantList(records);
    return save(transform);
}

bool DataBaseDelegate::reSaveStd(const std::vector<std::map<std::string, JsonValue>>& records,
                                 const TextTransform& transform)
{
    return reSave(toVariantList(records), transform);
}

bool DataBaseDelegate::reSaveOneData(const QVariantMap& record, const TextTransform& transform)
{
    if (record.isEmpty()) {
        return false;
    }
    array = QJsonArray{QJsonObject::fromVariantMap(record)};
    return save(transform);
}

bool DataBaseDelegate::reSaveOneDataStd(const std::map<std::string, JsonValue>& record, const TextTransform& transform)
{
    return reSaveOneData(toVariantMap(record), transform);
}

bool DataBaseDelegate::save(const TextTransform& transform)
{
    if (array.isEmpty()) {
        destroy();
        return false;
    }
    // The new content goes to a temporary file beside the old one and
    // replaces it by a rename, so a crash or a full disk never leaves a
    // half-written file (which the next start would have to discard).
    QSaveFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        // A read-only file, one of mode 000 or a folder in its place: the
        // changed data would be lost without a word.
        CommonLog::instance()->log(ERROR, "save", "write of %s failed: %s", name.toUtf8().constData(),
                                   path.isEmpty() ? "no file name" : file.errorString().toUtf8().constData());
        destroy();
        return false;
    }
    file.setPermissions(kOwnerOnlyFile);

    const std::string text = transform(QJsonDocument(array).toJson().constData());
    const qint64 length = static_cast<qint64>(std::char_traits<char>::length(text.c_str()));
    const qint64 written = file.write(text.c_str(), length);
    CommonLog::instance()->log(DEBUG, "save", "write len %d ", static_cast<int>(written));
    if (written <= 0) {
        CommonLog::instance()->log(ERROR, "save", "保存数据 write len == 0");
    } else if (written != length) {
        CommonLog::instance()->log(ERROR, "save", "write of %s incomplete: %d of %d bytes", name.toUtf8().constData(),
                                   static_cast<int>(written), static_cast<int>(length));
    }
    // An uncommitted QSaveFile discards its temporary file.
    if (written != length || length == 0) {
        return false;
    }
    if (!file.commit()) {
        CommonLog::instance()->log(ERROR, "save", "write of %s failed: %s", name.toUtf8().constData(),
                                   file.errorString().toUtf8().constData());
        return false;
    }
    return true;
}

void DataBaseDelegate::destroy() {}
