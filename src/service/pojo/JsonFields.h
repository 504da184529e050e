#pragma once

#include "foundation/json/JsonValue.h"

#include <string>

// Reading one key of a parsed reply object. A missing key, or a value of
// another kind, gives the default of the expected kind; the map is never
// changed (operator[] would insert the key).
namespace json_fields {

const JsonValue& value(const JsonValueMap& map, const std::string& key);
int integer(const JsonValueMap& map, const std::string& key);
std::string text(const JsonValueMap& map, const std::string& key);
const JsonValueList& list(const JsonValueMap& map, const std::string& key);
const JsonValueMap& object(const JsonValueMap& map, const std::string& key);

} // namespace json_fields
