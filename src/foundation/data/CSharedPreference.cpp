/*
 * Loads a named record once into a map, edits it in memory, and writes it back whole on commit.
 */
#include "foundation/data/CSharedPreference.h"

CSharedPreference::CSharedPreference(const std::string& fileName)
{
    setName(fileName);
}

void CSharedPreference::setName(const std::string& fileName)
{
    delegate.useDataBase(fileName, true);
    values = delegate.getFirst();
}

void CSharedPreference::setValue(const std::string& key, const JsonValue& value)
{
    values[key] = value;
}

JsonValue CSharedPreference::getValue(const std::string& key, const JsonValue& defaultValue) const
{
    const auto it = values.find(key);
    return it != values.end() ? it->second : defaultValue;
}

void CSharedPreference::commit()
{
    // Passes the map as a one-record list, so the file keeps only this record.
    delegate.reSave({values});
}
