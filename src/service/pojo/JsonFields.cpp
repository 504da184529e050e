#include "service/pojo/JsonFields.h"

namespace json_fields {

namespace {
const JsonValue kAbsent;
} // namespace

const JsonValue& value(const JsonValueMap& map, const std::string& key)
{
    const auto it = map.find(key);
    return it == map.end() ? kAbsent : it->second;
}

int integer(const JsonValueMap& map, const std::string& key)
{
    const JsonValue& v = value(map, key);
    // Every JSON number arrives as one of the three numeric kinds; a text such
    // as "200" is another kind and reads as 0.
    return (v.intType || v.longType || v.doubleType) ? v.intValue : 0;
}

std::string text(const JsonValueMap& map, const std::string& key)
{
    const JsonValue& v = value(map, key);
    return v.stringType ? v.stringValue : std::string();
}

const JsonValueList& list(const JsonValueMap& map, const std::string& key)
{
    const JsonValue& v = value(map, key);
    return v.listType ? v.listValue : kAbsent.listValue;
}

const JsonValueMap& object(const JsonValueMap& map, const std::string& key)
{
    const JsonValue& v = value(map, key);
    return v.mapType ? v.mapValue : kAbsent.mapValue;
}

} // namespace json_fields
