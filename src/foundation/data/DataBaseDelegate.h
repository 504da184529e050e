#pragma once

#include "foundation/json/JsonValue.h"

#include <QJsonArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <string>
#include <vector>

// Turns the whole text of a data file into another text: the file content
// after reading, the JSON text before writing.
using TextTransform = std::function<std::string(const char* text)>;

// One data file holding a JSON array of objects. The file is read at most
// once per delegate and always rewritten whole. What the bytes on disk look
// like is up to the transform the caller passes (the identity by default).
// Forms ending in Std take and give std::string and JsonValue maps.
class DataBaseDelegate {
public:
    // The text up to its first NUL byte, unchanged.
    static std::string identity(const char* text);

    // Binds to home + folder + "/" + name, creating the folder (and any
    // missing parent, owner-only) when needed. False when it cannot be made.
    bool createDataBaseIfNoExist(const QString& fileName, const QString& folder);
    bool createDataBaseIfNoExistStd(const std::string& fileName, const std::string& folder);
    // destroy(), then createDataBaseIfNoExist. The flag changes nothing.
    bool useDataBase(const QString& fileName, bool flag, const QString& folder);
    bool useDataBaseStd(const std::string& fileName, bool flag, const std::string& folder);

    // Reads the bound file into the array, once: every later call returns
    // false. A file that does not decode to JSON, or that is larger than
    // any real data file (QEV_DATA_FILE_MAX_BYTES; then never read), is
    // deleted (true when the deletion worked), so the next save starts afresh.
    bool openAndReadAll(const TextTransform& transform = identity);
    bool openAndReadAllStd(const TextTransform& transform = identity);
    // openAndReadAll, then the first element of the array as a map (empty
    // when there is none or it is not an object).
    QVariantMap getFirst(const TextTransform& transform = identity);
    std::map<std::string, JsonValue> getFirstStd(const TextTransform& transform = identity);

    // Replace the array by the records and save; false without writing for
    // an empty list or map.
    bool reSave(const QVariantList& records, const TextTransform& transform);
    bool reSaveStd(const std::vector<std::map<std::string, JsonValue>>& records, const TextTransform& transform);
    bool reSaveOneData(const QVariantMap& record, const TextTransform& transform);
    bool reSaveOneDataStd(const std::map<std::string, JsonValue>& record, const TextTransform& transform);

    // Reads the bound file (once, as openAndReadAll) and appends the record
    // to the array without writing; the next save writes both. The read
    // uses the transform the file was written with (the identity by
    // default): any other would find no JSON and delete the file.
    void addDatasNoSave(const QVariantMap& record, const TextTransform& transform = identity);
    void addDatasNoSaveStd(const std::map<std::string, JsonValue>& record, const TextTransform& transform = identity);

    // Writes the array to the bound file, replacing it only once the new
    // content is completely on disk. False when the array is empty or the
    // file could not be written; the old file then stays as it was.
    bool save(const TextTransform& transform);

    // Releases nothing: the members go with the delegate.
    void destroy();

    QString getPath() const { return path; }

private:
    // Removes the bound file as damaged, with one WARN line saying why; true
    // when it is gone.
    bool discardDamagedFile(const char* why);
    // The largest data file read (QEV_DATA_FILE_MAX_BYTES).
    static qint64 maxFileBytes();

    QString path;
    QJsonArray array;
    QString name;
    bool opened = false;
};
