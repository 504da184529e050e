/*
 * Maps a JsonValue to one Kind by testing its type predicates in a fixed order. Before that, an
 * EXPECT_EQ fails the calling test unless the seven flags sum to exactly one for a valid value and
 * zero for an invalid one. The map form returns Absent for a missing key before any kind is
 * checked.
 */
#pragma once

#include "foundation/json/JsonValue.h"

#include <gtest/gtest.h>

#include <string>

// The kind a JsonValue carries, with a check that at most one flag is set.
enum class Kind { Absent, Invalid, Int, Long, Double, Bool, String, Map, List };

inline Kind kindOf(const JsonValue& v)
{
    const int flags = v.intType + v.longType + v.doubleType + v.boolType + v.stringType + v.mapType + v.listType;
    EXPECT_EQ(flags, v.isVolid() ? 1 : 0);
    if (!v.isVolid()) {
        return Kind::Invalid;
    }
    if (v.isIntType()) {
        return Kind::Int;
    }
    if (v.isLongType()) {
        return Kind::Long;
    }
    if (v.isDoubleType()) {
        return Kind::Double;
    }
    if (v.isBoolType()) {
        return Kind::Bool;
    }
    if (v.isStringType()) {
        return Kind::String;
    }
    if (v.isMapType()) {
        return Kind::Map;
    }
    return Kind::List;
}

inline Kind kindOf(const JsonValueMap& map, const std::string& key)
{
    const auto it = map.find(key);
    return it == map.end() ? Kind::Absent : kindOf(it->second);
}
