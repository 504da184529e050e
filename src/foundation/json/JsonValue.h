#pragma once

#include <map>
#include <string>
#include <vector>

// The program's own JSON value: one flag per kind and one member per kind,
// all public. Callers read the member of the kind they expect directly, so a
// default (invalid) value reads as 0, 0.0, false or empty. It stands for an
// absent value and for JSON null alike; isVolid tells the two from a value.
class JsonValue {
public:
    bool valid = false;
    bool boolType = false;
    bool intType = false;
    bool longType = false;
    bool doubleType = false;
    bool mapType = false;
    bool listType = false;
    bool stringType = false;

    int intValue = 0;
    long long longValue = 0;
    double doubleValue = 0.0;
    std::string stringValue;
    std::map<std::string, JsonValue> mapValue;
    std::vector<JsonValue> listValue;
    bool boolValue = false;

    JsonValue() = default;
    JsonValue(int v);
    JsonValue(long long v);
    JsonValue(double v);
    JsonValue(bool b);
    JsonValue(std::string s);
    // Without this a string literal would silently pick the bool constructor.
    JsonValue(const char* s);
    JsonValue(const std::map<std::string, JsonValue>& map);
    JsonValue(const std::vector<JsonValue>& list);

    JsonValue(const JsonValue&) = default;
    JsonValue(JsonValue&&) noexcept = default;
    JsonValue& operator=(const JsonValue&) = default;
    JsonValue& operator=(JsonValue&&) noexcept = default;
    ~JsonValue() = default;

    // The name is misspelt on purpose: every caller uses it so.
    bool isVolid() const { return valid; }
    bool isBoolType() const { return boolType; }
    bool isIntType() const { return intType; }
    bool isLongType() const { return longType; }
    bool isDoubleType() const { return doubleType; }
    bool isMapType() const { return mapType; }
    bool isListType() const { return listType; }
    bool isStringType() const { return stringType; }

private:
    // Kind codes: 0 int, 1 long, 2 double, 3 map, 4 list, 5 string, 6 bool.
    void setType(int code);
};

using JsonValueMap = std::map<std::string, JsonValue>;
using JsonValueList = std::vector<JsonValue>;
