// The preference stores: a named key/value file and the system configuration.

#include "data_test_support.h"

#include "foundation/data/CDataBaseDelegate.h"
#include "foundation/data/CSharedPreference.h"
#include "foundation/data/CSystemConfig.h"
#include "foundation/urls/CppUrls.h"

#include <gtest/gtest.h>

#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks the two preference stores against files in a throw-away HOME. For CSharedPreference,
// setValue changes only the instance, and commit writes that instance's whole record, so a fresh
// instance sees only committed values. A failed write is logged to standard output. For
// CSystemConfig, getService accepts only a stored https URL and otherwise falls back to
// CppUrls::getBaseUrl(), and the singleton's values carry over to a new process started with
// runSelfAsNewProcess. This helper deciphers a store file with the openssl command line under the
// delegate's key and IV, so raw contents can be compared.
std::string plainTextOf(const ScopedHome& home, const std::string& name)
{
    const CDataBaseDelegate keys;
    return opensslAes(true, readWhole(home.dataFile(name)), keys.getDecodeKey(), keys.getDecodeIvi());
}

} // namespace

TEST(DataPreference, FreshStoreAnswersDefaults)
{
    ScopedHome home;
    CSharedPreference preference("prefs");
    EXPECT_EQ(preference.getValue("missing", JsonValue(7)).intValue, 7);
    EXPECT_FALSE(preference.getValue("missing", JsonValue()).isVolid());
    EXPECT_FALSE(fileExists(home.dataFile("prefs"))) << "reading creates no file";

    CSystemConfig config;
    // With nothing stored, the version defaults to "1" and the hash to an empty string.
    EXPECT_EQ(config.getCerWebSevVersion(), "1");
    EXPECT_EQ(config.getCerWebSev(), "");
    EXPECT_FALSE(config.getProperty("key_serv").isVolid());
}

TEST(DataPreference, OnlyCommittedValuesReachANewStore)
{
    ScopedHome home;
    CSharedPreference first("prefs");
    first.setValue("kept", JsonValue(1));
    EXPECT_EQ(first.getValue("kept", JsonValue()).intValue, 1);
    // A second instance reads the file, which holds nothing yet.
    EXPECT_FALSE(CSharedPreference("prefs").getValue("kept", JsonValue()).isVolid());

    first.commit();
    EXPECT_EQ(CSharedPreference("prefs").getValue("kept", JsonValue()).intValue, 1);
}

TEST(DataPreference, CommitWritesTheWholeRecordAndDropsKeysNeverLoaded)
{
    ScopedHome home;
    CSharedPreference empty("prefs");
    empty.commit();
    // An empty record still writes a list with one empty object.
    EXPECT_EQ(plainTextOf(home, "prefs"), "[\n    {\n    }\n]\n");

    CSharedPreference a("prefs");
    // Both instances load before either commits. b's commit therefore writes only its own view:
    // "from" becomes "b", and "only_a", which b never loaded, disappears.
    CSharedPreference b("prefs");
    a.setValue("from", JsonValue(std::string("a")));
    a.setValue("only_a", JsonValue(true));
    b.setValue("from", JsonValue(std::string("b")));
    a.commit();
    b.commit();
    CSharedPreference reader("prefs");
    EXPECT_EQ(reader.getValue("from", JsonValue()).stringValue, "b") << "the last committer wins";
    EXPECT_FALSE(reader.getValue("only_a", JsonValue()).isVolid());
}

// A save that cannot be written says so, with the file and the reason: the
// setting is otherwise lost without a trace.
TEST(DataPreference, ASaveThatCannotBeWrittenIsLoggedWithTheFileAndTheReason)
{
    const struct {
        const char* name;
        bool rootWritesIt; // root ignores the file's mode
        void (*spoil)(const std::string& file);
    } cases[] = {
        {"read-only", true, [](const std::string& f) { ASSERT_EQ(::chmod(f.c_str(), 0400), 0); }},
        {"mode 000", true, [](const std::string& f) { ASSERT_EQ(::chmod(f.c_str(), 0), 0); }},
        {"a folder in its place", false,
         [](const std::string& f) {
             ASSERT_EQ(::unlink(f.c_str()), 0);
             ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
         }},
    };
    for (const auto& c : cases) {
        // Root can write a file whatever its mode, so the two mode cases would not fail under
        // root.
        if (c.rootWritesIt && ::geteuid() == 0) {
            continue;
        }
        ScopedHome home;
        CSharedPreference preference("prefs");
        preference.setValue("kept", JsonValue(1));
        preference.commit();
        // Spoiled only after the first commit, so the file exists to be changed.
        c.spoil(home.dataFile("prefs"));
        preference.setValue("kept", JsonValue(2));
        // The logger writes to standard output, which is captured to look for the level and for
        // the file name followed by the reason.
        testing::internal::CaptureStdout();
        preference.commit();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("ERROR"), std::string::npos) << c.name << ": " << out;
        EXPECT_NE(out.find("write of prefs failed: "), std::string::npos) << c.name << ": " << out;
    }
}

TEST(DataPreference, ServiceUrlWaitsForTheNextCommit)
{
    ScopedHome home;
    {
        CSystemConfig config;
        config.setService("https://svc.example");
        EXPECT_FALSE(CSystemConfig().getProperty("key_serv").isVolid()) << "not committed yet";
        // This later setter writes the file. The reload shows the pending service address was
        // saved with it.
        config.setCerWebSev("hash-1");
    }
    CSystemConfig later;
    EXPECT_EQ(later.getProperty("key_serv").stringValue, "https://svc.example");
    EXPECT_EQ(later.getCerWebSev(), "hash-1");
    EXPECT_EQ(later.getCerWebSevVersion(), "1");
}

TEST(DataPreference, ServiceAddressIsTheStoredHttpsUrlOrTheBuiltInOne)
{
    ScopedHome home;
    CSystemConfig config;
    EXPECT_EQ(config.getService(), CppUrls::getBaseUrl()) << "nothing stored";
    const std::pair<std::string, std::string> cases[] = {
        {"https://svc.example", "https://svc.example"},
        {"https://svc.example:8443/base", "https://svc.example:8443/base"},
        // The domain list may come over plain HTTP: only https is taken.
        {"http://svc.example", CppUrls::getBaseUrl()},
        {"file:///etc/passwd", CppUrls::getBaseUrl()},
        {"https://", CppUrls::getBaseUrl()},
        {"not a url", CppUrls::getBaseUrl()},
        {"", CppUrls::getBaseUrl()},
    };
    for (const auto& c : cases) {
        config.setService(c.first);
        EXPECT_EQ(config.getService(), c.second) << c.first;
    }
    // A stored number is not a string, so the built-in address is used.
    config.setProperty("key_serv", JsonValue(7));
    EXPECT_EQ(config.getService(), CppUrls::getBaseUrl()) << "a value of another kind";
}

TEST(DataPreference, InstanceIsOneStore)
{
    ScopedHome home;
    EXPECT_EQ(CSystemConfig::instance(), CSystemConfig::instance());
}

// Child half of the next test: runs only inside the re-run process.
TEST(DataPreferenceChild, WriteOrReadSystemConfig)
{
    // The mode comes from the environment variable set by runSelfAsNewProcess. "read-config"
    // prints label=value lines, which the parent parses with valueAfter.
    if (childMode() == "write-config") {
        CSystemConfig* config = CSystemConfig::instance();
        config->setService("https://learnt.example");
        config->setCerWebSev("cafe01");
        config->setCerWebSevVersion("3");
    } else if (childMode() == "read-config") {
        CSystemConfig* config = CSystemConfig::instance();
        std::cout << "hash=" << config->getCerWebSev() << "\n"
                  << "version=" << config->getCerWebSevVersion() << "\n"
                  << "service=" << config->getProperty("key_serv").stringValue << "\n";
    } else {
        GTEST_SKIP() << "runs only as a child process";
    }
}

TEST(DataPreference, SystemConfigSurvivesANewProcess)
{
    ScopedHome home;
    const std::string filter = "DataPreferenceChild.WriteOrReadSystemConfig";
    // Two separate processes share one HOME, so the second can only see the values through the
    // file the first wrote.
    runSelfAsNewProcess(filter, home.path(), "write-config");
    const std::string output = runSelfAsNewProcess(filter, home.path(), "read-config");
    EXPECT_EQ(valueAfter(output, "hash"), "cafe01") << output;
    EXPECT_EQ(valueAfter(output, "version"), "3");
    EXPECT_EQ(valueAfter(output, "service"), "https://learnt.example");
}
