#include "foundation/json/JsonValue.h"

#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr long long kTwoPow31 = 2147483648LL;
constexpr double kTwoPow31Double = 2147483648.0;
constexpr double kTwoPow63Double = 9223372036854775808.0;

// Truncation toward zero that stays defined for every double: the reply
// reader hands over values such as 1e300 and NaN is possible in memory.
long long truncateToLongLong(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= kTwoPow63Double) {
        return std::numeric_limits<long long>::max();
    }
    if (v < -kTwoPow63Double) {
        return std::numeric_limits<long long>::min();
    }
    return static_cast<long long>(v);
}

} // namespace

JsonValue::JsonValue(int v) : intValue(v), longValue(v), doubleValue(v)
{
    setType(0);
}

JsonValue::JsonValue(long long v) : longValue(v), doubleValue(static_cast<double>(v))
{
    // Callers read integer fields through intValue; it carries the low 32
    // bits whenever the number is below 2^31.
    if (v < kTwoPow31) {
        intValue = static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(v)));
    }
    setType(1);
}

JsonValue::JsonValue(double v) : longValue(truncateToLongLong(v)), doubleValue(v)
{
    // Outside the int range (or NaN) intValue stays 0 rather than overflow.
    if (v < kTwoPow31Double && v > -kTwoPow31Double - 1.0) {
        intValue = static_cast<int>(v);
    }
    setType(2);
}

JsonValue::JsonValue(bool b) : boolValue(b)
{
    setType(6);
}

JsonValue::JsonValue(std::string s) : stringValue(std::move(s))
{
    setType(5);
}

JsonValue::JsonValue(const char* s) : JsonValue(std::string(s ? s : "")) {}

JsonValue::JsonValue(const std::map<std::string, JsonValue>& map) : mapValue(map)
{
    setType(3);
}

JsonValue::JsonValue(const std::vector<JsonValue>& list) : listValue(list)
{
    setType(4);
}

void JsonValue::setType(int code)
{
    valid = true;
    intType = code == 0;
    longType = code == 1;
    doubleType = code == 2;
    mapType = code == 3;
    listType = code == 4;
    stringType = code == 5;
    boolType = code == 6;
}
