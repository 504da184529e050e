// The login history: adding, swapping, trimming, deleting and reading back
// the three lists and the per-account pairs.

#include "data_test_support.h"

#include "foundation/data/CDataBaseDelegate.h"
#include "foundation/data/CLoginHistories.h"
#include "foundation/strings/NavStringUtils.h"

#include "build_settings.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Strings = std::vector<std::string>;
using FieldLists = std::vector<Strings>;

// Drives CLoginHistories through its add, delete and read calls on three lists and a set of
// per-account pairs, each inside a throw-away HOME. The lists are connection IDs, public-cloud
// accounts and private-cloud entries. Most cases share one harness: arrange fills the store, the
// history file is removed, act runs, and then the getters of the live store and of a freshly
// loaded store are compared with the expected lists. Other tests write odd file contents straight
// through CDataBaseDelegate, or decipher the saved file with the openssl command line, to check
// the stored form.
constexpr char kHistoryFile[] = ".ladcfreefehwis";

// Reduces each connection-ID entry to its first field. An entry with no fields still yields an
// empty string, so it keeps its place in the compared order.
Strings idsOf(const CLoginHistories& history)
{
    Strings ids;
    for (const Strings& fields : history.getCerLoginAcc()) {
        ids.push_back(fields.empty() ? std::string() : fields.front());
    }
    return ids;
}

// The expected lists are checked against the live store and, when expectWrite is set, against a
// reload. expectWrite says whether act alone recreated the history file after the harness removed
// it.
struct HistoryCase {
    const char* what;
    std::function<void(CLoginHistories&)> arrange;
    std::function<void(CLoginHistories&)> act;
    Strings expectedIds;
    FieldLists expectedPub;
    Strings expectedPriv;
    bool expectWrite;
};

// Each new ID goes to the front, as the first case shows, so the last element of newestLast ends
// up first.
void addIds(CLoginHistories& h, const Strings& newestLast)
{
    for (const std::string& id : newestLast) {
        h.addCerLoginAccIfNoExist(id);
    }
}

// Every account gets password "pw" and credential "cred-" plus the account. The expected public
// entries show the password kept as "-".
void addAccounts(CLoginHistories& h, const Strings& newestLast)
{
    for (const std::string& account : newestLast) {
        h.addPubLoginAccIfNoExist(account, "pw", "cred-" + account);
    }
}

const std::vector<HistoryCase>& historyCases()
{
    // Built once on first call; each case still runs against its own ScopedHome and store.
    static const std::vector<HistoryCase> cases = {
        {"six connection IDs keep the newest five",
         [](CLoginHistories&) {},
         [](CLoginHistories& h) {
             // The list holds five: adding "6" to the front pushes "1", the oldest, off the end,
             // leaving 6 5 4 3 2.
             addIds(h, {"1", "2", "3", "4", "5", "6"});
         },
         {"6", "5", "4", "3", "2"},
         {},
         {},
         true},
        {"a known ID further down swaps with the first",
         [](CLoginHistories& h) {
             // Adding D, A, B, C in that order gives C B A D. Re-adding A, third in the list,
             // swaps it with the first entry, giving A B C D rather than shifting B and C down.
             addIds(h, {"D", "A", "B", "C"});
         },
         [](CLoginHistories& h) { h.addCerLoginAccIfNoExist("A"); },
         {"A", "B", "C", "D"},
         {},
         {},
         true},
        {"the first ID again writes nothing",
         [](CLoginHistories& h) {
             // C is already first, so nothing changes and the file stays absent.
             addIds(h, {"D", "A", "B", "C"});
         },
         [](CLoginHistories& h) { h.addCerLoginAccIfNoExist("C"); },
         {"C", "B", "A", "D"},
         {},
         {},
         false},
        {"spaces are trimmed and a trailing CR still finds the ID",
         [](CLoginHistories& h) { h.addCerLoginAccIfNoExist("  1234 "); },
         [](CLoginHistories& h) { h.addCerLoginAccIfNoExist("1234\r"); },
         {"1234"},
         {},
         {},
         false},
        {"CR LF is stripped, LF CR keeps its LF",
         [](CLoginHistories&) {},
         [](CLoginHistories& h) {
             // "a\r\n" loses its CR LF and becomes "a", while "b\n\r" only loses the trailing CR
             // and keeps "b\n". " \tc " loses its spaces but keeps the tab. Newest first, that
             // gives "\tc", "b\n", "a".
             h.addPricloudLoginAccIfNoExist("a\r\n");
             h.addPricloudLoginAccIfNoExist("b\n\r");
             h.addPricloudLoginAccIfNoExist(" \tc ");
         },
         {},
         {},
         {"\tc", "b\n", "a"},
         true},
        {"an account that is a prefix of another gets its own entry",
         [](CLoginHistories& h) { addAccounts(h, {"bob"}); },
         [](CLoginHistories& h) { h.addPubLoginAccIfNoExist("bo", "pw", "c2"); },
         {},
         {{"bo", "-", "c2"}, {"bob", "-", "cred-bob"}},
         {},
         true},
        {"an account that extends another gets its own entry",
         [](CLoginHistories& h) { addAccounts(h, {"bobby"}); },
         [](CLoginHistories& h) { h.addPubLoginAccIfNoExist("bob", "pw", "c2"); },
         {},
         {{"bob", "-", "c2"}, {"bobby", "-", "cred-bobby"}},
         {},
         true},
        {"a known account swaps to the front with its new credential",
         [](CLoginHistories& h) {
             // The setup leaves z y x. " x\n" trims to "x", which matches the last entry; it swaps
             // with z and takes the credential "new", giving x y z.
             addAccounts(h, {"x", "y", "z"});
         },
         [](CLoginHistories& h) { h.addPubLoginAccIfNoExist(" x\n", "pw", "new"); },
         {},
         {{"x", "-", "new"}, {"y", "-", "cred-y"}, {"z", "-", "cred-z"}},
         {},
         true},
        {"an empty credential clears the remembered one",
         [](CLoginHistories& h) { addAccounts(h, {"ann"}); },
         [](CLoginHistories& h) { h.addPubLoginAccIfNoExist("ann", "pw", ""); },
         {},
         {{"ann", "-"}},
         {},
         true},
        {"an empty account does not take over the first entry",
         [](CLoginHistories& h) { addAccounts(h, {"ann"}); },
         [](CLoginHistories& h) { h.addPubLoginAccIfNoExist("", "pw", ""); },
         {},
         {{"-"}, {"ann", "-", "cred-ann"}},
         {},
         true},
        {"a sixth account drops the oldest",
         [](CLoginHistories& h) {
             // Five accounts fill the list, so adding f drops a from the end.
             addAccounts(h, {"a", "b", "c", "d", "e"});
         },
         [](CLoginHistories& h) { h.addPubLoginAccIfNoExist("f", "pw", ""); },
         {},
         {{"f", "-"}, {"e", "-", "cred-e"}, {"d", "-", "cred-d"}, {"c", "-", "cred-c"}, {"b", "-", "cred-b"}},
         {},
         true},
        {"deleting an account removes exactly that account",
         [](CLoginHistories& h) {
             // The list is bob then bo. Deleting "bo" must match the whole entry and leave bob,
             // even though "bo" is a prefix of "bob".
             addAccounts(h, {"bo", "bob"});
         },
         [](CLoginHistories& h) { h.deletePubCloudAcc("bo"); },
         {},
         {{"bob", "-", "cred-bob"}},
         {},
         true},
        {"deleting an unknown account keeps the list",
         [](CLoginHistories& h) { addAccounts(h, {"bob"}); },
         [](CLoginHistories& h) { h.deletePubCloudAcc("b"); },
         {},
         {{"bob", "-", "cred-bob"}},
         {},
         true},
        {"deleting an ID removes exactly that ID",
         [](CLoginHistories& h) {
             // As with accounts, "123" must not match "1234".
             addIds(h, {"123", "1234"});
         },
         [](CLoginHistories& h) { h.deleteCerAcc("123"); },
         {"1234"},
         {},
         {},
         true},
        {"deleting an unknown private-cloud entry writes nothing",
         [](CLoginHistories& h) { h.addPricloudLoginAccIfNoExist("srv"); },
         [](CLoginHistories& h) { h.deletePrivCloudAcc("sr"); },
         {},
         {},
         {"srv"},
         false},
        {"deleting a private-cloud entry removes it",
         [](CLoginHistories& h) { h.addPricloudLoginAccIfNoExist("srv"); },
         [](CLoginHistories& h) { h.deletePrivCloudAcc("srv"); },
         {},
         {},
         {},
         true},
    };
    return cases;
}

} // namespace

TEST(DataLoginHistory, AddReplaceDeleteCases)
{
    for (const HistoryCase& c : historyCases()) {
        SCOPED_TRACE(c.what);
        // A fresh home for each case, so no case reads the file of an earlier one.
        ScopedHome home;
        CLoginHistories history;
        c.arrange(history);
        // A write shows as the file coming back after it was removed.
        QFile::remove(QString::fromStdString(home.dataFile(kHistoryFile)));
        c.act(history);

        // Only first fields are compared for IDs, since the getter returns field lists.
        EXPECT_EQ(idsOf(history), c.expectedIds);
        EXPECT_EQ(history.getPubCloudAcc(), c.expectedPub);
        EXPECT_EQ(history.getPrivCloudAcc(), c.expectedPriv);
        EXPECT_EQ(fileExists(home.dataFile(kHistoryFile)), c.expectWrite);

        // The reload only makes sense after a write. Without one the file is gone and a new store
        // would start empty.
        if (c.expectWrite) {
            CLoginHistories reloaded;
            EXPECT_EQ(idsOf(reloaded), c.expectedIds) << "a new store reads what was written";
            EXPECT_EQ(reloaded.getPubCloudAcc(), c.expectedPub);
            EXPECT_EQ(reloaded.getPrivCloudAcc(), c.expectedPriv);
        }
    }
}

// Checks the stored form independently of the store's own reader. The file is deciphered by the
// openssl command line under the delegate's key and IV, and the whole text is compared. A public
// entry is the account, "-" and the credential joined by "!#!", so the password given here must
// not appear anywhere in it.
TEST(DataLoginHistory, FileHoldsTheFourListsUnderTheirKeys)
{
    ScopedHome home;
    CLoginHistories history;
    history.addCerLoginAccIfNoExist("77");
    history.addPubLoginAccIfNoExist("ann", "secret-password", "cred");
    const CDataBaseDelegate keys;
    const std::string plain =
        opensslAes(true, readWhole(home.dataFile(kHistoryFile)), keys.getDecodeKey(), keys.getDecodeIvi());
    EXPECT_EQ(plain, "[\n"
                     "    {\n"
                     "        \"k_loginis_cerlg\": [\n"
                     "            \"77\"\n"
                     "        ],\n"
                     "        \"k_loginis_prilg\": [\n"
                     "        ],\n"
                     "        \"k_loginis_publg\": [\n"
                     "            \"ann!#!-!#!cred\"\n"
                     "        ],\n"
                     "        \"k_select_acc_232d\": [\n"
                     "        ]\n"
                     "    }\n"
                     "]\n");
    EXPECT_EQ(plain.find("secret-password"), std::string::npos) << "the password is never stored";
}

// The file is written directly, bypassing CLoginHistories, with no public list, an empty ID, a
// number where a string is expected, and a pair member that is a plain string.
TEST(DataLoginHistory, OddFileContentsLoadWithoutFailing)
{
    ScopedHome home;
    {
        CDataBaseDelegate writer;
        ASSERT_TRUE(writer.useDataBase(kHistoryFile, false));
        // No "k_loginis_publg", an empty entry, a non-string element and a
        // member that is no list.
        ASSERT_TRUE(writer.reSaveOneData({
            {"k_loginis_cerlg",
             JsonValue(std::vector<JsonValue>{JsonValue(std::string()), JsonValue(std::string("9"))})},
            {"k_loginis_prilg", JsonValue(std::vector<JsonValue>{JsonValue(5)})},
            {"k_select_acc_232d", JsonValue(std::string("not a list"))},
        }));
    }
    CLoginHistories history;
    EXPECT_TRUE(history.getPubCloudAcc().empty());
    // The empty ID string loads as an entry with no fields, not as a dropped entry. The number 5
    // in the private list loads as an empty string.
    EXPECT_EQ(history.getCerLoginAcc(), (FieldLists{{}, {"9"}}));
    EXPECT_EQ(history.getPrivCloudAcc(), Strings{""});
    EXPECT_TRUE(history.getLoginAccounts("anyone").empty());
}

TEST(DataLoginHistory, LongerListFromAFileDropsNothingOnAdd)
{
    ScopedHome home;
    std::vector<JsonValue> six;
    for (const char* id : {"1", "2", "3", "4", "5", "6"}) {
        six.emplace_back(std::string(id));
    }
    {
        CDataBaseDelegate writer;
        ASSERT_TRUE(writer.useDataBase(kHistoryFile, false));
        ASSERT_TRUE(writer.reSaveOneData({{"k_loginis_cerlg", JsonValue(six)}}));
    }
    CLoginHistories history;
    history.addCerLoginAccIfNoExist("7");
    // Six IDs loaded from the file are not cut to five when a seventh is added; the new ID goes to
    // the front and all seven remain.
    EXPECT_EQ(idsOf(history), (Strings{"7", "1", "2", "3", "4", "5", "6"}));
}

TEST(DataLoginHistory, PlaceholderIsTheSameForEveryAccount)
{
    ScopedHome home;
    CLoginHistories history;
    // The same fixed text, of 11 characters, comes back for any account name, including the empty
    // one.
    EXPECT_EQ(history.getLoginPwd("ann"), "$*wdnhq*$:$");
    EXPECT_EQ(history.getLoginPwd(""), "$*wdnhq*$:$");
    EXPECT_EQ(history.getLoginPwd("ann").size(), 11u);
}

TEST(DataLoginHistory, EncodedPasswordTextDecipheredUnderTheHistoryKeyLessItsLastCharacter)
{
    ScopedHome home;
    CLoginHistories history;
    const std::string key(build_settings::QEV_HISTORY_PAW_KEY);
    const std::string iv(build_settings::QEV_HISTORY_PAW_IV);
    struct Case {
        std::string stored;
        std::string expected;
    };
    // Each stored value is AES-CBC with PKCS5 padding under the build's history key and IV, in the
    // form aesCBCPKCS5PADDINGEncode produces. getEncodePaw deciphers it and drops the last
    // character, so "secret!" yields "secret" and "x" yields "".
    const Case cases[] = {
        {NavStringUtils::aesCBCPKCS5PADDINGEncode("secret!", key, iv), "secret"},
        {NavStringUtils::aesCBCPKCS5PADDINGEncode("密码x", key, iv), "密码"},
        {NavStringUtils::aesCBCPKCS5PADDINGEncode("x", key, iv), ""},
        // Nothing deciphers: empty, with nothing dropped.
        {NavStringUtils::aesCBCPKCS5PADDINGEncode("", key, iv), ""},
        {"", ""},
        {"not*base64", ""},
    };
    // The stored text is streamed on failure so the failing case can be told apart.
    for (const Case& c : cases) {
        EXPECT_EQ(history.getEncodePaw(c.stored), c.expected) << c.stored;
    }
    // Another key gives garbled text, never the password.
    EXPECT_NE(history.getEncodePaw(NavStringUtils::aesCBCPKCS5PADDINGEncode("secret!", "0123456789abcdef", iv)),
              "secret");
}

TEST(DataLoginHistory, PerAccountPairs)
{
    ScopedHome home;
    CLoginHistories history;
    // Pairs are keyed by the exact account: "u" below matches neither "u1" nor "u2".
    history.addLoginAccount("u1", "t1", "a1");
    history.addLoginAccount("u2", "t2", "a2");
    EXPECT_EQ(history.getLoginAccounts("u1"), (Strings{"t1", "a1"}));

    history.addLoginAccount("u1", "t9", "a9");
    EXPECT_EQ(history.getLoginAccounts("u1"), (Strings{"t9", "a9"})) << "replaced in place";
    EXPECT_EQ(history.getLoginAccounts("u2"), (Strings{"t2", "a2"}));
    EXPECT_TRUE(history.getLoginAccounts("u").empty());

    CLoginHistories reloaded;
    EXPECT_EQ(reloaded.getLoginAccounts("u1"), (Strings{"t9", "a9"}));

    // With the file removed, a write would bring it back. Re-adding the identical pair must leave
    // it absent.
    QFile::remove(QString::fromStdString(home.dataFile(kHistoryFile)));
    history.addLoginAccount("u1", "t9", "a9");
    EXPECT_FALSE(fileExists(home.dataFile(kHistoryFile))) << "an unchanged pair writes nothing";
}

TEST(DataLoginHistory, UnusableDataFolderGivesEmptyLists)
{
    ScopedHome home;
    // A plain file takes the place of the data folder, so the store has nowhere to keep its file.
    writeWhole(home.dataFolder(), "in the way");
    CLoginHistories history;
    EXPECT_TRUE(history.getPubCloudAcc().empty());
    history.addCerLoginAccIfNoExist("1");
    EXPECT_EQ(idsOf(history), Strings{"1"}) << "the lists still work in memory";
}
