#pragma once

#include "foundation/json/JsonValue.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <map>
#include <string>
#include <vector>

// Conversions between JSON text, Qt's JSON and variant types and JsonValue.
// Nothing here logs or reports: a text that is not a JSON object simply
// contributes no members, and callers notice the keys they miss.
class JsonUtils {
public:
    JsonUtils() = default;

    // Assigns the members of the top-level object of the text into out;
    // entries under other keys stay. Non-JSON, empty or array text adds nothing.
    static void stringToJson(const std::string& text, std::map<std::string, JsonValue>& out);
    // A variant holding the QJsonObject or QJsonArray of the text, or an
    // invalid variant when the text does not parse or is neither.
    static QVariant stringToJson(const QString& text);

    // Compact JSON object text, keys in ascending byte order, invalid values as null.
    static std::string mapToJsonStr(const std::map<std::string, JsonValue>& map);
    static std::string mapToJsonStr(const std::map<std::string, std::string>& map);

    static QJsonValue jsonValue2QJsonValue(const JsonValue& value);
    static QJsonObject jsonValueMap2QJsonValue(const std::map<std::string, JsonValue>& map);
    static QJsonArray jsonValueList2QJsonValue(const std::vector<JsonValue>& list);

    static JsonValue variant2JsonValue(const QVariant& variant);
    static QVariant jsonValue2variant(const JsonValue& value);

    static void qMap2Map(const QMap<QString, QVariant>& in, std::map<std::string, JsonValue>& out);
    static void qList2List(const QList<QVariant>& in, std::vector<JsonValue>& out);
    static void map2QMap(const std::map<std::string, JsonValue>& in, QMap<QString, QVariant>& out);
    static void list2QList(const std::vector<JsonValue>& in, QList<QVariant>& out);

    static QString jsonToString(const QJsonObject& object);
    static QString jsonToString(const QJsonArray& array);
    static QString jsonToString(const QJsonDocument& document);

    // The variant list of a JSON array text; empty on a parse error or another top level.
    static QList<QVariant> getArray(const QByteArray& bytes);
    // The variant map of a JSON object text; empty on a parse error or another top level.
    static QMap<QString, QVariant> getObject(const QByteArray& bytes);
};
