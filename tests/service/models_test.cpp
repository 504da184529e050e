// From reply JSON to the service's models, one table per model; every table
// covers the usual reply, missing keys and values of the wrong kind.
#include "foundation/json/JsonUtils.h"
#include "service/pojo/AccountData.h"
#include "service/pojo/EnterpriseAccInfo.h"
#include "service/pojo/LoginResult.h"
#include "service/pojo/RMCConnectInfo.h"
#include "service/pojo/ServiceResponse.h"
#include "service/pojo/TempleteResult.h"
#include "service/pojo/WebConnInfo.h"

#include <gtest/gtest.h>

#include <ostream>
#include <type_traits>

// The web page's connection data has no record of fields of its own.
static_assert(std::is_empty<WebConnInfo>::value && std::is_default_constructible<WebConnInfo>::value, "");

namespace {

// The return value of stringToJson is ignored, so callers here pass JSON they expect to parse.
JsonValueMap parse(const std::string& text)
{
    JsonValueMap map;
    JsonUtils::stringToJson(text, map);
    return map;
}

// One reply text and the four values TempleteResult must read from it.
struct TempleteCase {
    const char* name;
    const char* reply;
    int result;
    const char* msg;
    const char* state;
    bool dataIsObject;
};

void PrintTo(const TempleteCase& c, std::ostream* os)
{
    *os << c.name;
}

class TempleteResultTable : public testing::TestWithParam<TempleteCase> {};

// Result, Msg, State and Data are read from the top-level object only.
TEST_P(TempleteResultTable, ReadsTheFourKeys)
{
    const TempleteCase& c = GetParam();
    const TempleteResult result = TempleteResult::fromText(c.reply);
    EXPECT_EQ(result.result, c.result);
    EXPECT_EQ(result.msg, c.msg);
    EXPECT_EQ(result.state, c.state);
    EXPECT_EQ(result.data.isMapType(), c.dataIsObject);
}

// 200.0 still reads as 200, while Msg 7, State null and an array Data read as empty. A boolean
// Result reads as 0. Non-JSON, empty, array and garbled text all give the defaults.
INSTANTIATE_TEST_SUITE_P(
    Replies, TempleteResultTable,
    testing::Values(
        TempleteCase{"full", R"({"Result":200,"Msg":"ok","State":"s","Data":{"uid":1}})", 200, "ok", "s", true},
        TempleteCase{"refusal", R"({"Result":406,"Msg":"密码错误"})", 406, "密码错误", "", false},
        // A text "200" is not a number: the call counts as refused.
        TempleteCase{"resultAsText", R"({"Result":"200","Msg":"ok"})", 0, "ok", "", false},
        TempleteCase{"wrongKinds", R"({"Result":200.0,"Msg":7,"State":null,"Data":[1]})", 200, "", "", false},
        TempleteCase{"resultAsBool", R"({"Result":true})", 0, "", "", false},
        TempleteCase{"notJson", "not json at all", 0, "", "", false}, TempleteCase{"empty", "", 0, "", "", false},
        TempleteCase{"array", R"([{"Result":200}])", 0, "", "", false},
        TempleteCase{"garbled", "\x01\xff\xfe garbled cipher text", 0, "", "", false}),
    [](const testing::TestParamInfo<TempleteCase>& info) { return std::string(info.param.name); });

// The default result is 0, which counts as failure, and the default data is not valid.
TEST(TempleteResult, DefaultIsAFailureWithoutData)
{
    const TempleteResult result;
    EXPECT_EQ(result.result, 0);
    EXPECT_TRUE(result.msg.empty());
    EXPECT_FALSE(result.data.isVolid());
}

// One connect_list element, with the four fields expected from it.
struct ConnectCase {
    const char* name;
    const char* element;
    const char* connectCode;
    const char* secretKey;
    const char* connectId;
    const char* connectRemark;
};

void PrintTo(const ConnectCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConnectInfoTable : public testing::TestWithParam<ConnectCase> {};

// The element is placed inside connect_list, so the constructor gets a list element rather than a
// whole reply. uid and byConnectId stay at their defaults.
TEST_P(ConnectInfoTable, ReadsOneConnectListElement)
{
    const ConnectCase& c = GetParam();
    const JsonValueMap reply = parse(std::string(R"({"connect_list":[)") + c.element + "]}");
    const RMCConnectInfo info(reply.at("connect_list").listValue.at(0));
    EXPECT_EQ(info.connectCode, c.connectCode);
    EXPECT_EQ(info.secretKey, c.secretKey);
    EXPECT_EQ(info.connectId, c.connectId);
    EXPECT_EQ(info.connectRemark, c.connectRemark);
    EXPECT_TRUE(info.uid.empty());
    EXPECT_EQ(info.byConnectId, 0);
}

// A value of the wrong kind reads as empty, and an element that is not an object gives four empty
// fields.
INSTANTIATE_TEST_SUITE_P(
    Elements, ConnectInfoTable,
    testing::Values(
        ConnectCase{"full", R"({"connect_code":"c1","secret_key":"k1","connect_id":"id1","connect_remark":"财务"})",
                    "c1", "k1", "id1", "财务"},
        ConnectCase{"noRemark", R"({"connect_code":"c1","secret_key":"k1","connect_id":"id1"})", "c1", "k1", "id1", ""},
        ConnectCase{"wrongKinds", R"({"connect_code":5,"secret_key":null,"connect_id":["x"],"connect_remark":{}})", "",
                    "", "", ""},
        ConnectCase{"notAnObject", R"("just a text")", "", "", "", ""}),
    [](const testing::TestParamInfo<ConnectCase>& info) { return std::string(info.param.name); });

// connectList is filled one element at a time, and copying the LoginResult keeps both the order
// and the uid.
TEST(LoginResult, KeepsTheConnectListInOrder)
{
    LoginResult login("u1", "a", "t");
    const JsonValueMap reply = parse(R"({"connect_list":[{"connect_id":"first"},{"connect_id":"second"}]})");
    for (const JsonValue& element : reply.at("connect_list").listValue) {
        login.connectList.emplace_back(element);
    }
    const LoginResult copy = login;
    ASSERT_EQ(copy.connectList.size(), 2u);
    EXPECT_EQ(copy.connectList[0].connectId, "first");
    EXPECT_EQ(copy.connectList[1].connectId, "second");
    EXPECT_EQ(copy.uid, "u1");
}

// expected is built positionally in the same order as the nine keys, with acctloginnum eighth.
struct AccountCase {
    const char* name;
    const char* record;
    AccountData expected;
};

void PrintTo(const AccountCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccountDataTable : public testing::TestWithParam<AccountCase> {};

// All nine fields are compared, so a missed key shows up by name.
TEST_P(AccountDataTable, ReadsTheNineKeys)
{
    const auto record = AccountData::fromMap(parse(GetParam().record));
    const AccountData& e = GetParam().expected;
    EXPECT_EQ(record->acctid, e.acctid);
    EXPECT_EQ(record->acctname, e.acctname);
    EXPECT_EQ(record->productname, e.productname);
    EXPECT_EQ(record->product_id, e.product_id);
    EXPECT_EQ(record->productdescribe, e.productdescribe);
    EXPECT_EQ(record->productshortname, e.productshortname);
    EXPECT_EQ(record->srcproductname, e.srcproductname);
    EXPECT_EQ(record->acctloginnum, e.acctloginnum);
    EXPECT_EQ(record->expire, e.expire);
}

// Numbers where text belongs, the text "3" for a count and a null expire all read as empty or 0.
INSTANTIATE_TEST_SUITE_P(
    Records, AccountDataTable,
    testing::Values(AccountCase{"full", R"({"acctid":"a1","acctname":"n","productname":"p","product_id":"7",
                        "productdescribe":"d","productshortname":"s","srcproductname":"src",
                        "acctloginnum":3,"expire":"2027-01-01"})",
                                AccountData("a1", "n", "p", "7", "d", "s", "src", 3, "2027-01-01")},
                    AccountCase{"onlyId", R"({"acctid":"a2"})", AccountData("a2", "", "", "", "", "", "", 0, "")},
                    AccountCase{"wrongKinds", R"({"acctid":12,"product_id":7,"acctloginnum":"3","expire":null})",
                                AccountData("", "", "", "", "", "", "", 0, "")}),
    [](const testing::TestParamInfo<AccountCase>& info) { return std::string(info.param.name); });

// The overload that takes a target fills it in place and returns it. Keys absent from the map
// reset fields, so acctname empties and acctloginnum drops from 9 to 0.
TEST(AccountData, FillsAGivenRecordInPlace)
{
    AccountData target("old", "old name", "", "", "", "", "", 9, "");
    AccountData& filled = AccountData::fromMap(parse(R"({"acctid":"new"})"), target);
    EXPECT_EQ(&filled, &target);
    EXPECT_EQ(target.acctid, "new");
    EXPECT_EQ(target.acctname, "");
    EXPECT_EQ(target.acctloginnum, 0);
}

// Only acctid decides equality; differing names, products and counts do not.
TEST(AccountData, SameAccountSetIdMeansEqual)
{
    const AccountData a("x", "first name", "", "", "", "", "", 1, "");
    const AccountData b("x", "other name", "other", "", "", "", "", 2, "");
    const AccountData c("y", "first name", "", "", "", "", "", 1, "");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a, a);
}

// The account sets are owned pointers, kept in reply order.
TEST(EnterpriseAccInfo, OwnsItsAccountSetsInReplyOrder)
{
    const auto enterprise = EnterpriseAccInfo::fromMap(
        parse(R"({"tid":"t1","name":"公司","acctdata":[{"acctid":"1"},{"acctid":"2"},{"acctid":"3"}]})"));
    EXPECT_EQ(enterprise->tid, "t1");
    EXPECT_EQ(enterprise->name, "公司");
    ASSERT_EQ(enterprise->accounts.size(), 3u);
    EXPECT_EQ(enterprise->accounts[0]->acctid, "1");
    EXPECT_EQ(enterprise->accounts[1]->acctid, "2");
    EXPECT_EQ(enterprise->accounts[2]->acctid, "3");
}

// The target starts with stale values and one account. Every reply must replace tid, empty name
// and drop the stale account.
TEST(EnterpriseAccInfo, MissingOrWrongAcctdataGivesNoAccountSets)
{
    for (const char* reply : {R"({"tid":"t"})", R"({"tid":"t","acctdata":"none"})", R"({"tid":"t","acctdata":{}})"}) {
        EnterpriseAccInfo target("stale", "stale", {});
        target.accounts.push_back(std::make_unique<AccountData>());
        EnterpriseAccInfo::fromMap(parse(reply), target);
        EXPECT_EQ(target.tid, "t") << reply;
        EXPECT_TRUE(target.name.empty()) << reply;
        EXPECT_TRUE(target.accounts.empty()) << reply;
    }
}

// A move hands over the same owned record, so its address is unchanged.
TEST(EnterpriseAccInfo, CannotBeCopiedOnlyMoved)
{
    // A copy would share the owned records; the compiler must refuse it.
    EXPECT_FALSE(std::is_copy_constructible_v<EnterpriseAccInfo>);
    auto enterprise = EnterpriseAccInfo::fromMap(parse(R"({"acctdata":[{"acctid":"1"}]})"));
    const AccountData* record = enterprise->accounts[0].get();
    EnterpriseAccInfo moved = std::move(*enterprise);
    EXPECT_EQ(moved.accounts[0].get(), record);
}

// Reply text and HTTP status in, and the presenter-facing result expected out.
struct ResponseCase {
    const char* name;
    const char* reply;
    int status;
    bool suc;
    const char* errMsg;
    bool netError;
    int result;
};

void PrintTo(const ResponseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServiceResponseTable : public testing::TestWithParam<ResponseCase> {};

// Data is valid only on success.
TEST_P(ServiceResponseTable, GivesThePresentersForm)
{
    const ResponseCase& c = GetParam();
    const auto response = toServiceResponse(c.reply, c.status, "网络异常，请重试");
    EXPECT_EQ(response.isSuc(), c.suc);
    EXPECT_EQ(response.getErrMsg(), c.errMsg);
    EXPECT_EQ(response.isNetError(), c.netError);
    EXPECT_EQ(response.getResult(), c.result);
    EXPECT_EQ(response.getData().data.isVolid(), c.suc);
}

// Status 0, 404 or -2 means a network error with result 200. Status 200 with an empty or garbled
// body is not a network error, but gives result 0 and the fixed message. A text "200" is a refusal
// that keeps its message.
INSTANTIATE_TEST_SUITE_P(
    Replies, ServiceResponseTable,
    testing::Values(ResponseCase{"success", R"({"Result":200,"Msg":"ok","Data":{}})", 200, true, "", false, 200},
                    ResponseCase{"refusal", R"({"Result":406,"Msg":"密码错误"})", 200, false, "密码错误", false, 406},
                    ResponseCase{"resultAsText", R"({"Result":"200","Msg":"ok"})", 200, false, "ok", false, 0},
                    ResponseCase{"garbled", "\x13\x9a garbage", 200, false, "网络异常，请重试", false, 0},
                    ResponseCase{"emptyReply", "", 200, false, "网络异常，请重试", false, 0},
                    ResponseCase{"transportFailure", "", 0, false, "网络异常，请重试", true, 200},
                    ResponseCase{"httpError", "", 404, false, "网络异常，请重试", true, 200},
                    ResponseCase{"cancelled", "", -2, false, "网络异常，请重试", true, 200}),
    [](const testing::TestParamInfo<ResponseCase>& info) { return std::string(info.param.name); });

} // namespace
