/*
 * Checks the JsonValue constructors, copies and map reads by looking at every public member, not
 * only the one matching the value's kind. Each constructor sets a kind that kindOf reports. Number
 * constructors also fill the other numeric members by conversion, while bool and text leave them
 * zero. Copies and moves are expected to carry every member along, including leftovers of other
 * kinds, and to share nothing with their source.
 */
#include "foundation/json/JsonValue.h"

#include "json_test_kind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One row of the number table: the value as built, its expected kind, and the int, long long and
// double members it must hold.
struct NumberCase {
    const char* name;
    JsonValue value;
    Kind kind;
    int intValue;
    long long longValue;
    double doubleValue;
};

} // namespace

TEST(JsonValueConstruct, DefaultIsInvalidAndEmpty)
{
    const JsonValue v;
    EXPECT_EQ(kindOf(v), Kind::Invalid);
    EXPECT_EQ(v.intValue, 0);
    EXPECT_EQ(v.longValue, 0);
    EXPECT_EQ(v.doubleValue, 0.0);
    EXPECT_FALSE(v.boolValue);
    EXPECT_TRUE(v.stringValue.empty());
    EXPECT_TRUE(v.mapValue.empty());
    EXPECT_TRUE(v.listValue.empty());
}

TEST(JsonValueConstruct, NumbersFillTheMembersOfTheirTable)
{
    // 1e300 is far beyond the long long range of about 9.2e18, so the long member clamps to the
    // limit of its sign.
    const double huge = 1e300;
    // In the long -3e9 row the int member is 2^32 - 3000000000 = 1294967296, while the positive
    // 2^31 and 3e9 long rows expect 0. Doubles truncate, so -2.5 gives -2.
    const NumberCase cases[] = {
        {"int -1", JsonValue(-1), Kind::Int, -1, -1, -1.0},
        {"int max", JsonValue(std::numeric_limits<int>::max()), Kind::Int, 2147483647, 2147483647, 2147483647.0},
        {"long 5", JsonValue(5LL), Kind::Long, 5, 5, 5.0},
        {"long 2^31 - 1", JsonValue(2147483647LL), Kind::Long, 2147483647, 2147483647, 2147483647.0},
        {"long 2^31 leaves int 0", JsonValue(2147483648LL), Kind::Long, 0, 2147483648LL, 2147483648.0},
        {"long 3e9 leaves int 0", JsonValue(3000000000LL), Kind::Long, 0, 3000000000LL, 3e9},
        // Below 2^31 the int carries the low 32 bits, even for large negatives.
        {"long -3e9 keeps low 32 bits", JsonValue(-3000000000LL), Kind::Long, 1294967296, -3000000000LL, -3e9},
        {"double 2.5", JsonValue(2.5), Kind::Double, 2, 2, 2.5},
        {"double -2.5 truncates toward zero", JsonValue(-2.5), Kind::Double, -2, -2, -2.5},
        {"double 3e9 leaves int 0", JsonValue(3e9), Kind::Double, 0, 3000000000LL, 3e9},
        // Out-of-range doubles get defined integer members: int 0, long clamped.
        {"double -3e9 leaves int 0", JsonValue(-3e9), Kind::Double, 0, -3000000000LL, -3e9},
        {"double 1e300 clamps long", JsonValue(huge), Kind::Double, 0, std::numeric_limits<long long>::max(), huge},
        {"double -1e300 clamps long", JsonValue(-huge), Kind::Double, 0, std::numeric_limits<long long>::min(), -huge},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kindOf(c.value), c.kind);
        EXPECT_EQ(c.value.intValue, c.intValue);
        EXPECT_EQ(c.value.longValue, c.longValue);
        EXPECT_DOUBLE_EQ(c.value.doubleValue, c.doubleValue);
        EXPECT_FALSE(c.value.boolValue);
        EXPECT_TRUE(c.value.stringValue.empty());
    }
}

TEST(JsonValueConstruct, NanDoubleGivesZeroIntegers)
{
    // NaN has no integer value, so both integer members are expected to stay 0 while the double
    // stays NaN.
    const JsonValue v(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(kindOf(v), Kind::Double);
    EXPECT_EQ(v.intValue, 0);
    EXPECT_EQ(v.longValue, 0);
    EXPECT_TRUE(std::isnan(v.doubleValue));
}

TEST(JsonValueConstruct, BoolLeavesEveryNumberZero)
{
    const JsonValue v(true);
    EXPECT_EQ(kindOf(v), Kind::Bool);
    EXPECT_TRUE(v.boolValue);
    EXPECT_EQ(v.intValue, 0);
    EXPECT_EQ(v.longValue, 0);
    EXPECT_EQ(v.doubleValue, 0.0);
}

TEST(JsonValueConstruct, TextsIncludingLiteralsAreStrings)
{
    EXPECT_EQ(kindOf(JsonValue(std::string("abc"))), Kind::String);
    EXPECT_EQ(JsonValue(std::string("abc")).stringValue, "abc");
    // A literal must not decay into the bool constructor.
    const JsonValue literal("Msg");
    EXPECT_EQ(kindOf(literal), Kind::String);
    EXPECT_EQ(literal.stringValue, "Msg");
    EXPECT_FALSE(literal.boolValue);
}

TEST(JsonValueConstruct, MapAndListCopyTheirContents)
{
    JsonValueMap members{{"a", JsonValue(1)}};
    JsonValueList elements{JsonValue(2), JsonValue("x")};
    const JsonValue map(members);
    const JsonValue list(elements);
    // Changing the sources after construction must not reach map or list, which shows that the
    // constructors copied the containers.
    members["b"] = JsonValue(3);
    elements.clear();
    EXPECT_EQ(kindOf(map), Kind::Map);
    ASSERT_EQ(map.mapValue.size(), 1u);
    EXPECT_EQ(map.mapValue.at("a").intValue, 1);
    EXPECT_EQ(kindOf(list), Kind::List);
    ASSERT_EQ(list.listValue.size(), 2u);
    EXPECT_EQ(list.listValue[1].stringValue, "x");
}

TEST(JsonValueCopy, CopyOfMapIsIndependentOfItsSource)
{
    // The inner map sits two levels down, so the check covers a deep copy and not only the outer
    // container.
    JsonValue source(JsonValueMap{{"inner", JsonValue(JsonValueMap{{"n", JsonValue(1)}})}});
    JsonValue copy = source;
    copy.mapValue["inner"].mapValue["n"] = JsonValue(2);
    copy.mapValue["added"] = JsonValue(true);
    EXPECT_EQ(source.mapValue.size(), 1u);
    EXPECT_EQ(source.mapValue["inner"].mapValue["n"].intValue, 1);

    JsonValue assigned;
    assigned = source;
    assigned.mapValue.clear();
    EXPECT_EQ(source.mapValue.size(), 1u);
}

TEST(JsonValueCopy, CopyKeepsMembersOfOtherKinds)
{
    JsonValue source(7);
    // stringValue is set on an Int value, and both the copy and the move below are expected to
    // keep it.
    source.stringValue = "left over";
    const JsonValue copy(source);
    EXPECT_EQ(kindOf(copy), Kind::Int);
    EXPECT_EQ(copy.stringValue, "left over");
    JsonValue moved(std::move(source));
    EXPECT_EQ(moved.intValue, 7);
    EXPECT_EQ(moved.stringValue, "left over");
}

TEST(JsonValueRead, AbsentKeyReadsEmptyAndLeavesInvalidEntry)
{
    JsonValueMap reply;
    // operator[] on an absent key inserts a default value, so the read yields empty members and
    // leaves an entry behind.
    EXPECT_EQ(reply["Result"].intValue, 0);
    EXPECT_TRUE(reply["Msg"].stringValue.empty());
    ASSERT_EQ(reply.count("Result"), 1u);
    // The entry left by operator[] is a default-constructed value, so isVolid() is expected to be
    // false for it.
    EXPECT_FALSE(reply["Result"].isVolid());
}
