/*
 * Converts between JSON text, Qt's JSON and variant types, and JsonValue. Text is parsed once in
 * parseDocument, and an object becomes a QVariantMap that qMap2Map and variant2JsonValue walk
 * recursively into JsonValue. The reverse path, jsonValue2QJsonValue and its map and list helpers,
 * builds a QJsonObject that jsonToString writes as compact text. Every parse failure or unexpected
 * top level ends in an empty or invalid result rather than an error.
 */
#include "foundation/json/JsonUtils.h"

#include <QJsonParseError>

namespace {

// Texts cross into Qt as UTF-8 up to the first zero byte.
QString toQString(const std::string& text)
{
    // c_str stops at the first zero byte, so "a\0b" crosses as "a".
    return QString::fromUtf8(text.c_str());
}

std::string toStdString(const QString& text)
{
    return text.toUtf8().toStdString();
}

QJsonDocument parseDocument(const QByteArray& bytes, bool* ok)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    *ok = error.error == QJsonParseError::NoError;
    return document;
}

} // namespace

void JsonUtils::stringToJson(const std::string& text, std::map<std::string, JsonValue>& out)
{
    // An invalid variant converts to an empty map, so out gains nothing.
    qMap2Map(stringToJson(toQString(text)).toMap(), out);
}

QVariant JsonUtils::stringToJson(const QString& text)
{
    bool ok = false;
    const QJsonDocument document = parseDocument(text.toUtf8(), &ok);
    if (!ok) {
        return QVariant();
    }
    if (document.isObject()) {
        return QVariant(document.object());
    }
    if (document.isArray()) {
        return QVariant(document.array());
    }
    // A document that parsed but holds neither an object nor an array is treated like a failure.
    return QVariant();
}

std::string JsonUtils::mapToJsonStr(const std::map<std::string, JsonValue>& map)
{
    return toStdString(jsonToString(jsonValueMap2QJsonValue(map)));
}

std::string JsonUtils::mapToJsonStr(const std::map<std::string, std::string>& map)
{
    QJsonObject object;
    // Keys are unique in std::map and come in ascending order, so each insert adds a new member.
    for (const auto& [key, value] : map) {
        object.insert(toQString(key), toQString(value));
    }
    return toStdString(jsonToString(object));
}

QJsonValue JsonUtils::jsonValue2QJsonValue(const JsonValue& value)
{
    // The first flag set wins. Each constructor's setType sets exactly one, and a value with none
    // set becomes null.
    if (value.boolType) {
        return QJsonValue(value.boolValue);
    }
    if (value.intType) {
        return QJsonValue(value.intValue);
    }
    if (value.longType) {
        return QJsonValue(static_cast<qint64>(value.longValue));
    }
    if (value.doubleType) {
        return QJsonValue(value.doubleValue);
    }
    if (value.stringType) {
        return QJsonValue(toQString(value.stringValue));
    }
    if (value.mapType) {
        return QJsonValue(jsonValueMap2QJsonValue(value.mapValue));
    }
    if (value.listType) {
        return QJsonValue(jsonValueList2QJsonValue(value.listValue));
    }
    return QJsonValue(QJsonValue::Null);
}

QJsonObject JsonUtils::jsonValueMap2QJsonValue(const std::map<std::string, JsonValue>& map)
{
    QJsonObject object;
    for (const auto& [key, value] : map) {
        object.insert(toQString(key), jsonValue2QJsonValue(value));
    }
    return object;
}

QJsonArray JsonUtils::jsonValueList2QJsonValue(const std::vector<JsonValue>& list)
{
    QJsonArray array;
    for (const JsonValue& value : list) {
        array.append(jsonValue2QJsonValue(value));
    }
    return array;
}

JsonValue JsonUtils::variant2JsonValue(const QVariant& variant)
{
    switch (variant.type()) {
    case QVariant::Bool:
        return JsonValue(variant.toBool());
    case QVariant::Int:
        return JsonValue(variant.toInt());
    case QVariant::LongLong:
        return JsonValue(static_cast<long long>(variant.toLongLong()));
    case QVariant::Double:
        return JsonValue(variant.toDouble());
    case QVariant::String:
        return JsonValue(toStdString(variant.toString()));
    // Nested maps and lists recurse through qMap2Map and qList2List, converting depth-first.
    case QVariant::Map: {
        std::map<std::string, JsonValue> map;
        qMap2Map(variant.toMap(), map);
        return JsonValue(map);
    }
    case QVariant::List: {
        std::vector<JsonValue> list;
        qList2List(variant.toList(), list);
        return JsonValue(list);
    }
    default:
        // UInt, ULongLong, null and every other type have no kind here.
        return JsonValue();
    }
}

QVariant JsonUtils::jsonValue2variant(const JsonValue& value)
{
    if (value.boolType) {
        return QVariant(value.boolValue);
    }
    if (value.intType) {
        return QVariant(value.intValue);
    }
    if (value.longType) {
        return QVariant(static_cast<qlonglong>(value.longValue));
    }
    if (value.doubleType) {
        return QVariant(value.doubleValue);
    }
    if (value.stringType) {
        return QVariant(toQString(value.stringValue));
    }
    if (value.mapType) {
        QVariantMap map;
        map2QMap(value.mapValue, map);
        return QVariant(map);
    }
    if (value.listType) {
        QVariantList list;
        list2QList(value.listValue, list);
        return QVariant(list);
    }
    return QVariant();
}

void JsonUtils::qMap2Map(const QMap<QString, QVariant>& in, std::map<std::string, JsonValue>& out)
{
    for (auto it = in.cbegin(); it != in.cend(); ++it) {
        // operator[] overwrites a key already in out and leaves its other keys alone. stringToJson
        // relies on this to keep the caller's other entries.
        out[toStdString(it.key())] = variant2JsonValue(it.value());
    }
}

void JsonUtils::qList2List(const QList<QVariant>& in, std::vector<JsonValue>& out)
{
    for (const QVariant& element : in) {
        // Appends after whatever out already holds; out is not cleared.
        out.push_back(variant2JsonValue(element));
    }
}

void JsonUtils::map2QMap(const std::map<std::string, JsonValue>& in, QMap<QString, QVariant>& out)
{
    for (const auto& [key, value] : in) {
        // QMap::insert replaces the value of a key already present.
        out.insert(toQString(key), jsonValue2variant(value));
    }
}

void JsonUtils::list2QList(const std::vector<JsonValue>& in, QList<QVariant>& out)
{
    for (const JsonValue& value : in) {
        out.append(jsonValue2variant(value));
    }
}

QString JsonUtils::jsonToString(const QJsonObject& object)
{
    return jsonToString(QJsonDocument(object));
}

QString JsonUtils::jsonToString(const QJsonArray& array)
{
    return jsonToString(QJsonDocument(array));
}

QString JsonUtils::jsonToString(const QJsonDocument& document)
{
    // Compact output has no spaces or newlines, e.g. {"a":1,"b":"x"}.
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

QList<QVariant> JsonUtils::getArray(const QByteArray& bytes)
{
    bool ok = false;
    const QJsonDocument document = parseDocument(bytes, &ok);
    // A failure and the text "[]" both give an empty list, so callers cannot tell them apart.
    if (!ok || !document.isArray()) {
        return {};
    }
    return document.array().toVariantList();
}

QMap<QString, QVariant> JsonUtils::getObject(const QByteArray& bytes)
{
    bool ok = false;
    const QJsonDocument document = parseDocument(bytes, &ok);
    // As with getArray, a failure and "{}" both give an empty map.
    if (!ok || !document.isObject()) {
        return {};
    }
    return document.object().toVariantMap();
}
