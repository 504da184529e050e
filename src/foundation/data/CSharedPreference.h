#pragma once

#include "foundation/data/CDataBaseDelegate.h"
#include "foundation/json/JsonValue.h"

#include <map>
#include <string>

// A named key/value file in the data-files folder. It is read once when the
// name is set; changes stay in memory until commit writes the whole record.
class CSharedPreference {
public:
    CSharedPreference() = default;
    explicit CSharedPreference(const std::string& fileName);

    // Binds to the file and loads its record. A store reads at most once, so
    // binding a second time does not read the new file.
    void setName(const std::string& fileName);
    void setValue(const std::string& key, const JsonValue& value);
    JsonValue getValue(const std::string& key, const JsonValue& defaultValue) const;
    // Replaces the file with the values in memory (an empty object when none).
    void commit();

private:
    CDataBaseDelegate delegate;
    std::map<std::string, JsonValue> values;
};
