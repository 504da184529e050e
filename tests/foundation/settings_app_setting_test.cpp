// The application settings: first start, the record's keys, setters, the
// window radius, platform-dependent texts and the device id across starts.

#include "data_test_support.h"

#include "foundation/data/CDataBaseDelegate.h"
#include "foundation/data/CLoginHistories.h"
#include "foundation/device/DeviceUtils.h"
#include "foundation/files/FileUtils.h"
#include "foundation/settings/CAppSetting.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <iostream>

namespace {

using Record = std::map<std::string, JsonValue>;

// Name of the settings store in the data folder, used as it stands by the helpers below.
constexpr char kSettingsFile[] = ".s432fdsscstidng";

// Reads back the first record of the settings store, to compare what is on disk with what
// CAppSetting reports.
Record storedRecord()
{
    CDataBaseDelegate reader;
    reader.useDataBase(kSettingsFile, true);
    return reader.getFirst();
}

// Writes a whole record before CAppSetting starts; a failing ASSERT here returns only from this
// helper, and the test goes on with its own checks.
void storeRecord(const Record& record)
{
    CDataBaseDelegate writer;
    ASSERT_TRUE(writer.useDataBase(kSettingsFile, false));
    ASSERT_TRUE(writer.reSaveOneData(record));
}

// A device id is exactly 32 lowercase hexadecimal digits.
bool isDeviceId(const std::string& id)
{
    return QRegularExpression("^[0-9a-f]{32}$").match(QString::fromStdString(id)).hasMatch();
}

} // namespace

TEST(SettingsAppSetting, FirstStartMakesFoldersDefaultsAndADeviceId)
{
    ScopedHome home;
    CAppSetting settings;

    EXPECT_TRUE(FileUtils::existDir(home.dataFiles()));
    EXPECT_TRUE(FileUtils::existDir(home.path() + "/QevremoteDesk/SDisk"));
    EXPECT_EQ(CAppSetting::getDataPath(), home.dataFolder());
    EXPECT_TRUE(isDeviceId(settings.getDeviceId())) << settings.getDeviceId();
    EXPECT_EQ(settings.getSDiskPath(), home.path() + "/QevremoteDesk/SDisk");
    EXPECT_EQ(settings.getBrokenTime(), 60);
    EXPECT_FALSE(settings.isCerLoginMode());
    EXPECT_FALSE(settings.isRememberPaw());
    EXPECT_FALSE(settings.isAutoLogin());
    EXPECT_FALSE(settings.isExpMode());

    Record record = storedRecord();
    // Seven keys: the device id, the S-disk folder, ke_rp_tk_br_tm, and the four flags checked in
    // the loop below.
    EXPECT_EQ(record.size(), 7u);
    EXPECT_EQ(record["k_devid"].stringValue, settings.getDeviceId());
    EXPECT_EQ(record["k_sdp"].stringValue, settings.getSDiskPath());
    EXPECT_EQ(record["ke_rp_tk_br_tm"].intValue, 60);
    for (const char* flag : {"cerlogin_mode", "rememberPaw", "autologin", "expmode"}) {
        EXPECT_TRUE(record[flag].isBoolType()) << flag;
        EXPECT_FALSE(record[flag].boolValue) << flag;
    }
}

TEST(SettingsAppSetting, SecondStartKeepsTheDeviceId)
{
    ScopedHome home;
    // Two objects made one after the other in the same home; the second must read the id the first
    // stored, not make a new one.
    const std::string first = CAppSetting().getDeviceId();
    EXPECT_EQ(CAppSetting().getDeviceId(), first);
}

TEST(SettingsAppSetting, StoredValuesAreTakenAtStart)
{
    struct Case {
        const char* what;
        Record record;
        int idle;
        bool customSDisk;
    };
    // Each record is stored alone before a start: an idle time of 0 or a string value falls back
    // to 60, while 30 is kept; an empty k_sdp gives the default folder, and the custom case has
    // its path filled in below because it depends on the home.
    const std::vector<Case> cases = {
        {"idle 0 becomes 60", {{"k_devid", JsonValue(std::string("d"))}, {"ke_rp_tk_br_tm", JsonValue(0)}}, 60, false},
        {"idle 30 stays", {{"k_devid", JsonValue(std::string("d"))}, {"ke_rp_tk_br_tm", JsonValue(30)}}, 30, false},
        {"idle of the wrong kind reads as 60", {{"ke_rp_tk_br_tm", JsonValue(std::string("30"))}}, 60, false},
        {"custom S-disk folder", {{"k_sdp", JsonValue(std::string("@custom"))}}, 60, true},
        {"empty S-disk folder gives the default", {{"k_sdp", JsonValue(std::string())}}, 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh home in each pass, so no case reads the record of the one before.
        ScopedHome home;
        Record record = c.record;
        const std::string custom = home.path() + "/elsewhere/S";
        if (c.customSDisk) {
            record["k_sdp"] = JsonValue(custom);
        }
        storeRecord(record);

        CAppSetting settings;
        EXPECT_EQ(settings.getBrokenTime(), c.idle);
        const std::string expectedSDisk = c.customSDisk ? custom : home.path() + "/QevremoteDesk/SDisk";
        EXPECT_EQ(settings.getSDiskPath(), expectedSDisk);
        // Whether it is the default or stored, the S-disk folder exists once the settings object
        // has started.
        EXPECT_TRUE(FileUtils::existDir(expectedSDisk));
    }
}

TEST(SettingsAppSetting, DamagedRecordStartsOverWithDefaultsAndANewId)
{
    // Three ways the store is damaged: emptied, replaced by text that is no record, or cut to the
    // first half of a good file.
    for (const std::string& damage : {std::string(), std::string("garbage!"), std::string("cut")}) {
        SCOPED_TRACE(damage);
        ScopedHome home;
        std::string oldId;
        {
            CAppSetting first;
            // Stored as 5 so that reading 60 after the damage shows nothing of the old record was
            // used.
            first.setBrokenTime(5);
            oldId = first.getDeviceId();
        }
        const std::string path = home.dataFile(kSettingsFile);
        const std::string good = readWhole(path);
        writeWhole(path, damage == "cut" ? good.substr(0, good.size() / 2) : damage);

        CAppSetting settings;
        EXPECT_TRUE(isDeviceId(settings.getDeviceId()));
        EXPECT_NE(settings.getDeviceId(), oldId);
        EXPECT_EQ(settings.getBrokenTime(), 60);
        // The new defaults are written back, so the store reads as a record again.
        EXPECT_EQ(storedRecord()["k_devid"].stringValue, settings.getDeviceId()) << "a readable record again";
    }
}

TEST(SettingsAppSetting, StoredDeviceIdIsKept)
{
    ScopedHome home;
    storeRecord({{"k_devid", JsonValue(std::string("0123456789abcdef0123456789abcdef"))}});
    EXPECT_EQ(CAppSetting().getDeviceId(), "0123456789abcdef0123456789abcdef");
}

TEST(SettingsAppSetting, EverySetterPersistsAndKeepsTheOtherKeys)
{
    ScopedHome home;
    std::string id;
    {
        CAppSetting settings;
        id = settings.getDeviceId();
        settings.setBrokenTime(15);
        settings.setCerLoginMode(true);
        settings.setRememberPaw(true);
        settings.setAutoLogin(true);
        settings.setExpMode(true);
        settings.setSDiskPath(home.path() + "/S");
    }
    CAppSetting later;
    EXPECT_EQ(later.getDeviceId(), id);
    EXPECT_EQ(later.getBrokenTime(), 15);
    EXPECT_TRUE(later.isCerLoginMode());
    EXPECT_TRUE(later.isRememberPaw());
    EXPECT_TRUE(later.isAutoLogin());
    EXPECT_TRUE(later.isExpMode());
    EXPECT_EQ(later.getSDiskPath(), home.path() + "/S");

    // One more setter after the reload: the record still has seven keys, and the values set
    // earlier are unchanged.
    later.setRememberPaw(false);
    Record record = storedRecord();
    EXPECT_EQ(record.size(), 7u);
    EXPECT_FALSE(record["rememberPaw"].boolValue);
    EXPECT_TRUE(record["cerlogin_mode"].boolValue);
    EXPECT_EQ(record["ke_rp_tk_br_tm"].intValue, 15);
}

TEST(SettingsAppSetting, SettingTheSDiskFolderDoesNotCreateIt)
{
    ScopedHome home;
    CAppSetting settings;
    // Setting the folder only stores the path; the folder is made when the next object starts.
    settings.setSDiskPath(home.path() + "/later");
    EXPECT_FALSE(FileUtils::existDir(home.path() + "/later"));
    CAppSetting next;
    EXPECT_TRUE(FileUtils::existDir(home.path() + "/later")) << "created at the next start";
}

TEST(SettingsAppSetting, WindowRadiusDefaultsToTenAndIsReadAfresh)
{
    ScopedHome home;
    CAppSetting settings;
    EXPECT_EQ(settings.getWindowRadius(), 10);
    settings.setWindowRadius(0);
    EXPECT_EQ(settings.getWindowRadius(), 0);
    // Another object stores the value of getRadiusSize, and settings then reads 11, so
    // getWindowRadius reads the store on each call instead of a value it keeps.
    CAppSetting().setWindowRadius(settings.getRadiusSize());
    EXPECT_EQ(settings.getWindowRadius(), 11) << "another object's write is seen";
}

TEST(SettingsAppSetting, UnusableDataFolderKeepsDefaultsAndStillMakesTheSDisk)
{
    ScopedHome home;
    // A file sits where the data folder must go, so no store can be opened: the id stays empty and
    // the idle time keeps 60, yet the S-disk folder is still made.
    writeWhole(home.dataFolder(), "in the way");
    CAppSetting settings;
    EXPECT_EQ(settings.getDeviceId(), "");
    EXPECT_EQ(settings.getBrokenTime(), 60);
    EXPECT_TRUE(FileUtils::existDir(home.path() + "/QevremoteDesk/SDisk"));
}

TEST(SettingsAppSetting, LoginHistoryIsOneStore)
{
    ScopedHome home;
    CAppSetting settings;
    // Each call returns the same history object.
    CLoginHistories* history = settings.getLoginHistoryManager();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(settings.getLoginHistoryManager(), history);
}

TEST(SettingsAppSetting, VersionAndPlatformTextsByPlatform)
{
    EXPECT_EQ(CAppSetting::getVersion(), "7");
    EXPECT_EQ(CAppSetting::getVersionNameFor(0), "v1.0.2 BETA版");
    EXPECT_EQ(CAppSetting::getVersionNameFor(1), "V2.3(202208151631)");
    EXPECT_EQ(CAppSetting::getVersionNameFor(2), "");
    EXPECT_EQ(CAppSetting::getPlatformStrFor(0), "LINUX");
    EXPECT_EQ(CAppSetting::getPlatformStrFor(1), "MAC");
    EXPECT_EQ(CAppSetting::getPlatformStrFor(2), "WINDOWS");
    // A platform number outside 0 to 2 gives the same text as 0.
    EXPECT_EQ(CAppSetting::getPlatformStrFor(7), "LINUX");
    // This build is the Linux one.
    EXPECT_EQ(CAppSetting::getVersionName(), CAppSetting::getVersionNameFor(DeviceUtils::getPlatform()));
    EXPECT_EQ(CAppSetting::getPlatformStr(), "LINUX");
    EXPECT_EQ(CAppSetting::getWebServPath(), "");
    // Both calls return one shared instance.
    EXPECT_EQ(CAppSetting::AppConfig::getInstance(), CAppSetting::AppConfig::getInstance());
}

TEST(SettingsAppSetting, IdentityValuesHaveTheirForm)
{
    EXPECT_TRUE(QRegularExpression("^[0-9]{10}$").match(QString::fromStdString(CAppSetting::getAppId())).hasMatch());
    EXPECT_TRUE(
        QRegularExpression("^[A-Za-z0-9]{64}$").match(QString::fromStdString(CAppSetting::getAppSecret())).hasMatch());
}

// Child half of the next test: prints the device id of a fresh start.
TEST(SettingsAppSettingChild, PrintDeviceId)
{
    // Skipped in a plain run; runs only when the parent test starts this program again with this
    // child mode.
    if (childMode() != "device-id") {
        GTEST_SKIP() << "runs only as a child process";
    }
    // Prints the id as device-id=<id> on one line, which the parent reads with valueAfter.
    g_cappSetting = new CAppSetting();
    std::cout << "device-id=" << g_cappSetting->getDeviceId() << "\n";
}

TEST(SettingsAppSetting, DeviceIdSurvivesANewProcess)
{
    ScopedHome home;
    const std::string filter = "SettingsAppSettingChild.PrintDeviceId";
    // Two separate processes share one home: the first makes and stores an id, and the second must
    // read the same id back from disk, since no memory is shared between them.
    const std::string first = valueAfter(runSelfAsNewProcess(filter, home.path(), "device-id"), "device-id");
    const std::string second = valueAfter(runSelfAsNewProcess(filter, home.path(), "device-id"), "device-id");
    EXPECT_TRUE(isDeviceId(first)) << first;
    EXPECT_EQ(second, first);
    EXPECT_TRUE(FileUtils::existDir(home.dataFiles()));
    EXPECT_TRUE(FileUtils::existDir(home.path() + "/QevremoteDesk/SDisk"));
}
