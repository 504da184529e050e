/*
 * Checks the JSON helpers in both directions, between text, the JsonValue tree, and Qt's QVariant
 * and QJson types. Parsing goes through parse(), which starts from an empty map, so each result
 * shows only what stringToJson added. Rows compare every member of the parsed value, not only the
 * one its kind selects, so fallback values for int, long and double stay pinned down. Writing
 * tests fix compact, key-sorted output and a round trip back through the parser. Conversion tests
 * check which kinds survive a trip through QVariant and that the list and map converters append
 * rather than replace.
 */
#include "foundation/json/JsonUtils.h"

#include "json_test_kind.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// A failed or non-object parse leaves out untouched, so the caller sees an empty map.
JsonValueMap parse(const std::string& text)
{
    JsonValueMap out;
    JsonUtils::stringToJson(text, out);
    return out;
}

// Expected contents of member "a": its kind and every value field, including fields its kind does
// not use.
struct ReplyCase {
    const char* text;
    Kind kind;
    int intValue;
    long long longValue;
    double doubleValue;
    const char* stringValue;
    bool boolValue;
};

} // namespace

// Each reply holds one member "a"; the row says what the reader makes of it.
TEST(JsonParse, ReplyValuesGiveTheirKindsAndMembers)
{
    // 3000000000 is above the int range, so intValue stays 0 while longValue holds it. 2.5
    // truncates to int 2 and long 2.
    const ReplyCase cases[] = {
        {R"({"a":null})", Kind::Invalid, 0, 0, 0.0, "", false},
        {R"({"a":5})", Kind::Long, 5, 5, 5.0, "", false},
        {R"({"a":-7})", Kind::Long, -7, -7, -7.0, "", false},
        {R"({"a":3000000000})", Kind::Long, 0, 3000000000LL, 3e9, "", false},
        {R"({"a":9223372036854775807})", Kind::Long, 0, std::numeric_limits<long long>::max(), 9223372036854775807.0,
         "", false},
        {R"({"a":2.5})", Kind::Double, 2, 2, 2.5, "", false},
        // Qt 5.15.8's reader returns qlonglong for every number with an
        // integral value that fits 64 bits, whatever its notation, so "1e3"
        // and "2.0" arrive as the long kind; callers see the same numbers.
        {R"({"a":1e3})", Kind::Long, 1000, 1000, 1000.0, "", false},
        {R"({"a":2.0})", Kind::Long, 2, 2, 2.0, "", false},
        // Beyond 64 bits the reader falls back to double; the integer
        // members stay defined (int 0, long clamped).
        {R"({"a":9223372036854775808})", Kind::Double, 0, std::numeric_limits<long long>::max(), 9223372036854775808.0,
         "", false},
        {R"({"a":1e300})", Kind::Double, 0, std::numeric_limits<long long>::max(), 1e300, "", false},
        {R"({"a":-1e300})", Kind::Double, 0, std::numeric_limits<long long>::min(), -1e300, "", false},
        {R"({"a":"登录成功"})", Kind::String, 0, 0, 0.0, "登录成功", false},
        {R"({"a":"line\nbreak \u00fc"})", Kind::String, 0, 0, 0.0, "line\nbreak \xc3\xbc", false},
        {R"({"a":true})", Kind::Bool, 0, 0, 0.0, "", true},
        {R"({"a":false})", Kind::Bool, 0, 0, 0.0, "", false},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.text);
        JsonValueMap reply = parse(c.text);
        // Exactly one member must come back before "a" is read, so the operator[] below cannot add
        // a key.
        ASSERT_EQ(reply.size(), 1u);
        EXPECT_EQ(kindOf(reply, "a"), c.kind);
        const JsonValue& a = reply["a"];
        EXPECT_EQ(a.intValue, c.intValue);
        EXPECT_EQ(a.longValue, c.longValue);
        EXPECT_DOUBLE_EQ(a.doubleValue, c.doubleValue);
        EXPECT_EQ(a.stringValue, c.stringValue);
        EXPECT_EQ(a.boolValue, c.boolValue);
    }
}

TEST(JsonParse, TextsWithoutTopLevelObjectAddNothing)
{
    // Every text here either fails to parse or has no object at the top level. "{}" is a valid
    // object but simply has no members.
    const char* texts[] = {"",         "   ", "not json", "{\"a\":",           "{\"a\":1,}", "[1,2,3]", "[{\"a\":1}]",
                           "\"text\"", "42",  "{}",       "{\"a\":1} trailing"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(parse(text).empty());
    }
}

TEST(JsonParse, NestedArrayAndObjectKeepTheirShape)
{
    JsonValueMap reply = parse(R"({"a":[1,[2],{"b":true}]})");
    ASSERT_EQ(kindOf(reply, "a"), Kind::List);
    const JsonValueList& list = reply["a"].listValue;
    ASSERT_EQ(list.size(), 3u);
    // Numbers nested in a list arrive as the long kind, yet intValue is filled as well.
    EXPECT_TRUE(list[0].isLongType());
    EXPECT_EQ(list[0].intValue, 1);
    ASSERT_TRUE(list[1].isListType());
    ASSERT_EQ(list[1].listValue.size(), 1u);
    EXPECT_TRUE(list[1].listValue[0].isLongType());
    EXPECT_EQ(list[1].listValue[0].longValue, 2);
    ASSERT_TRUE(list[2].isMapType());
    EXPECT_EQ(kindOf(list[2].mapValue, "b"), Kind::Bool);
    EXPECT_TRUE(list[2].mapValue.at("b").boolValue);
}

TEST(JsonParse, ServiceReplyReadsThroughIntAndString)
{
    // The id 3000000000 does not fit an int, so it is read through longValue. The operator[] chain
    // walks nested maps by copying nothing, since each level is a reference into reply.
    JsonValueMap reply = parse(R"({"Result":1,"Msg":"ok","Data":{"list":[{"id":3000000000}]}})");
    EXPECT_EQ(reply["Result"].intValue, 1);
    EXPECT_EQ(reply["Msg"].stringValue, "ok");
    EXPECT_EQ(reply["Data"].mapValue["list"].listValue.at(0).mapValue["id"].longValue, 3000000000LL);
}

// Keys already in out are kept, and a key present in the text is overwritten, changing "a" from
// string to long.
TEST(JsonParse, OutputIsNotClearedFirst)
{
    JsonValueMap out{{"kept", JsonValue(1)}, {"a", JsonValue("old")}};
    JsonUtils::stringToJson(R"({"a":2})", out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out["kept"].intValue, 1);
    EXPECT_TRUE(out["a"].isLongType());
    EXPECT_EQ(out["a"].intValue, 2);

    // A failed parse leaves the map exactly as it was.
    JsonUtils::stringToJson("garbage", out);
    EXPECT_EQ(out.size(), 2u);
}

TEST(JsonParse, TextEndsAtFirstZeroByte)
{
    // The 15-byte text holds a zero at index 7. Only the first object is parsed, so "b" never
    // appears.
    const std::string text("{\"a\":1}\0{\"b\":2}", 15);
    const JsonValueMap reply = parse(text);
    EXPECT_EQ(reply.size(), 1u);
    EXPECT_EQ(kindOf(reply, "a"), Kind::Long);
}

TEST(JsonParse, QStringFormTellsObjectArrayAndFailure)
{
    // The QString overload returns a QVariant holding a QJsonObject or QJsonArray, and an invalid
    // QVariant on broken or empty text.
    EXPECT_EQ(JsonUtils::stringToJson(QStringLiteral("{\"a\":1}")).userType(), QMetaType::QJsonObject);
    EXPECT_EQ(JsonUtils::stringToJson(QStringLiteral("[1]")).userType(), QMetaType::QJsonArray);
    EXPECT_FALSE(JsonUtils::stringToJson(QStringLiteral("{")).isValid());
    EXPECT_FALSE(JsonUtils::stringToJson(QString()).isValid());
}

TEST(JsonWrite, MapIsCompactSortedAndWritesInvalidAsNull)
{
    // Keys come out in byte order, so "Mid" precedes "alpha" because 'M' is below 'a'. An invalid
    // JsonValue is written as null, and no spaces are added.
    JsonValueMap map;
    map["zeta"] = JsonValue(1);
    map["alpha"] = JsonValue(std::string("x y"));
    map["Mid"] = JsonValue();
    map["beta"] = JsonValue(true);
    map["gamma"] = JsonValue(3000000000LL);
    map["delta"] = JsonValue(2.5);
    map["list"] = JsonValue(JsonValueList{JsonValue(1), JsonValue(JsonValueMap{{"k", JsonValue("v")}})});
    EXPECT_EQ(JsonUtils::mapToJsonStr(map), R"({"Mid":null,"alpha":"x y","beta":true,"delta":2.5,"gamma":3000000000,)"
                                            R"("list":[1,{"k":"v"}],"zeta":1})");
}

TEST(JsonWrite, EmptyMapsGiveEmptyObject)
{
    EXPECT_EQ(JsonUtils::mapToJsonStr(JsonValueMap{}), "{}");
    // The string-to-string overload also writes "{}" for an empty map.
    EXPECT_EQ(JsonUtils::mapToJsonStr(std::map<std::string, std::string>{}), "{}");
}

TEST(JsonWrite, StringMapWritesEscapedStringValues)
{
    // Quotes and the newline are escaped, while non-ASCII text passes through as raw UTF-8 bytes.
    const std::map<std::string, std::string> body{{"b", "2"}, {"a", "say \"hi\"\n"}, {"c", "中文"}};
    EXPECT_EQ(JsonUtils::mapToJsonStr(body), "{\"a\":\"say \\\"hi\\\"\\n\",\"b\":\"2\",\"c\":\"中文\"}");
}

// Qt 5.15's writer passes integers through double, so 64-bit values are
// exact up to 2^53; millisecond timestamps and ids stay far below that.
TEST(JsonWrite, WrittenTextParsesBackToTheSameValues)
{
    // 9007199254740991 is 2^53 - 1, the largest integer the limit in the comment above keeps
    // exact.
    JsonValueMap map{{"n", JsonValue(-5)}, {"big", JsonValue(9007199254740991LL)}, {"s", JsonValue("t")}};
    const JsonValueMap back = parse(JsonUtils::mapToJsonStr(map));
    EXPECT_EQ(back.at("n").longValue, -5);
    EXPECT_EQ(back.at("big").longValue, 9007199254740991LL);
    EXPECT_EQ(back.at("s").stringValue, "t");
}

TEST(JsonWrite, QtTextFormsAreCompact)
{
    QJsonObject object{{"b", 1}, {"a", QJsonArray{true, QJsonValue()}}};
    EXPECT_EQ(JsonUtils::jsonToString(object), QStringLiteral("{\"a\":[true,null],\"b\":1}"));
    EXPECT_EQ(JsonUtils::jsonToString(QJsonArray{1, "x"}), QStringLiteral("[1,\"x\"]"));
    // A document wrapping the object must give the same text as the object itself.
    EXPECT_EQ(JsonUtils::jsonToString(QJsonDocument(object)), JsonUtils::jsonToString(object));
}

TEST(JsonVariant, NestedMapRoundTripKeepsIntAndLongKinds)
{
    // 5LL fits an int, but it is built as long. The round trip must keep that kind rather than
    // narrowing it.
    const JsonValue original(JsonValueMap{
        {"int", JsonValue(7)},
        {"long", JsonValue(3000000000LL)},
        {"smallLong", JsonValue(5LL)},
        {"inner",
         JsonValue(JsonValueMap{{"int", JsonValue(-1)}, {"text", JsonValue("中")}, {"flag", JsonValue(false)}})},
        {"list", JsonValue(JsonValueList{JsonValue(1LL), JsonValue(0.5), JsonValue(JsonValueList{JsonValue(2)})})},
        {"null", JsonValue()},
    });
    // A JsonValue map must become a QVariant map, or the checks below have nothing to read.
    const QVariant variant = JsonUtils::jsonValue2variant(original);
    ASSERT_EQ(variant.type(), QVariant::Map);
    const JsonValue back = JsonUtils::variant2JsonValue(variant);
    ASSERT_TRUE(back.isMapType());
    const JsonValueMap& m = back.mapValue;
    EXPECT_EQ(kindOf(m, "int"), Kind::Int);
    EXPECT_EQ(m.at("int").intValue, 7);
    EXPECT_EQ(kindOf(m, "long"), Kind::Long);
    EXPECT_EQ(m.at("long").longValue, 3000000000LL);
    EXPECT_EQ(kindOf(m, "smallLong"), Kind::Long);
    // An invalid JsonValue survives as the invalid kind rather than being dropped from the map.
    EXPECT_EQ(kindOf(m, "null"), Kind::Invalid);
    ASSERT_EQ(kindOf(m, "inner"), Kind::Map);
    const JsonValueMap& inner = m.at("inner").mapValue;
    EXPECT_EQ(kindOf(inner, "int"), Kind::Int);
    EXPECT_EQ(inner.at("int").intValue, -1);
    EXPECT_EQ(inner.at("text").stringValue, "中");
    EXPECT_EQ(kindOf(inner, "flag"), Kind::Bool);
    ASSERT_EQ(kindOf(m, "list"), Kind::List);
    const JsonValueList& list = m.at("list").listValue;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].isLongType());
    EXPECT_TRUE(list[1].isDoubleType());
    EXPECT_DOUBLE_EQ(list[1].doubleValue, 0.5);
    ASSERT_TRUE(list[2].isListType());
    // The int kind is kept even two levels down inside nested lists.
    EXPECT_TRUE(list[2].listValue.at(0).isIntType());
}

TEST(JsonVariant, TypesWithoutAKindBecomeInvalid)
{
    // Unsigned ints, 64-bit unsigned values, byte arrays and nullptr have no Kind to map to, so
    // each converts to an invalid JsonValue.
    const QVariant variants[] = {QVariant(), QVariant(42u), QVariant(Q_UINT64_C(42)), QVariant(QByteArray("x")),
                                 QVariant::fromValue(nullptr)};
    for (const QVariant& v : variants) {
        SCOPED_TRACE(v.typeName() ? v.typeName() : "invalid");
        EXPECT_FALSE(JsonUtils::variant2JsonValue(v).isVolid());
    }
    // The reverse direction matches: an invalid JsonValue gives an invalid QVariant.
    EXPECT_FALSE(JsonUtils::jsonValue2variant(JsonValue()).isValid());
}

TEST(JsonVariant, MapAndListConversionsAddToTheirOutputs)
{
    QVariantMap qmap{{"old", 1}};
    JsonUtils::map2QMap(JsonValueMap{{"new", JsonValue("v")}}, qmap);
    // One existing entry plus one added makes 2, so map2QMap appends instead of clearing.
    EXPECT_EQ(qmap.size(), 2);
    EXPECT_EQ(qmap.value("new").toString(), QStringLiteral("v"));

    QVariantList qlist{1};
    JsonUtils::list2QList(JsonValueList{JsonValue(2), JsonValue(true)}, qlist);
    ASSERT_EQ(qlist.size(), 3);
    EXPECT_EQ(qlist.at(2).type(), QVariant::Bool);

    JsonValueList list{JsonValue(0)};
    // The converted QVariantMap and QVariantList land after the existing element as map and list
    // kinds, giving 3 entries in all.
    JsonUtils::qList2List(QVariantList{QVariantMap{{"k", 1}}, QVariantList{}}, list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[1].isMapType());
    EXPECT_TRUE(list[2].isListType());
}

TEST(JsonQtRead, GetArrayAndGetObjectAcceptOnlyTheirOwnTopLevel)
{
    // Each reader returns an empty result when the top level is the other kind or the text is
    // broken or empty.
    EXPECT_EQ(JsonUtils::getArray("[1,\"a\"]").size(), 2);
    EXPECT_TRUE(JsonUtils::getArray("{\"a\":1}").isEmpty());
    EXPECT_TRUE(JsonUtils::getArray("[1,").isEmpty());
    EXPECT_EQ(JsonUtils::getObject("{\"a\":1}").value("a").toLongLong(), 1);
    EXPECT_TRUE(JsonUtils::getObject("[1]").isEmpty());
    EXPECT_TRUE(JsonUtils::getObject("").isEmpty());
}
