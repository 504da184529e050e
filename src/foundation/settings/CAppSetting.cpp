/*
 * Keeps the application settings in memory and in one database record. The constructor loads the
 * record once; each setter updates its field and then rewrites the whole record through
 * setModeByKV. setModeByKV builds the record from refreshData, so the key passed in is the only
 * value that may differ from the fields. A few values come from a separate preference file or from
 * build constants instead, and the login-history store is created on demand and owned here.
 */
#include "foundation/settings/CAppSetting.h"

#include "build_settings.h"
#include "foundation/data/CDataBaseDelegate.h"
#include "foundation/data/CLoginHistories.h"
#include "foundation/data/CSharedPreference.h"
#include "foundation/device/DeviceUtils.h"
#include "foundation/files/FileUtils.h"
#include "foundation/log/CommonLog.h"
#include "foundation/strings/NavStringUtils.h"

namespace {

// Used whenever the stored idle time reads as 0.
constexpr int kIdleMinutesDefault = 60;
constexpr int kWindowRadiusDefault = 10;
constexpr char kWindowConfigFile[] = ".windowConfig";
constexpr char kWindowRadiusKey[] = "window_radius";

} // namespace

CAppSetting* g_cappSetting = nullptr;

CAppSetting::AppConfig* CAppSetting::AppConfig::getInstance()
{
    // A function-local static is created once, on the first call, and is never deleted, so the
    // pointer stays valid until the process ends.
    static AppConfig* const config = new AppConfig();
    return config;
}

// sDiskPath starts at the default, so load() has a folder to create even when the record cannot be
// opened or holds no path.
CAppSetting::CAppSetting() : sDiskPath(defaultSDiskPath())
{
    load();
}

CAppSetting::~CAppSetting() = default;

void CAppSetting::load()
{
    CDataBaseDelegate delegate;
    // When the database cannot be opened, every field keeps its default and deviceId stays empty;
    // no id is generated or stored then, so a later construction tries again.
    if (!delegate.useDataBase(settingsFileName, true)) {
        FileUtils::mkPathIfNotExist(sDiskPath);
        return;
    }

    // An empty map, as on a fresh store, leaves every field at its default.
    std::map<std::string, JsonValue> record = delegate.getFirst();
    std::string storedSDiskPath;
    if (!record.empty()) {
        // operator[] inserts a default JsonValue for a missing key, so an absent entry reads as
        // that default instead of failing.
        cerLoginMode = record[keyCerLoginMode].boolValue;
        rememberPaw = record[keyRememberPaw].boolValue;
        autoLogin = record[keyAutoLogin].boolValue;
        expMode = record[keyExpMode].boolValue;
        deviceId = record[keyDeviceId].stringValue;
        storedSDiskPath = record[keySDiskPath].stringValue;
        brokenTime = record[keyBrokenTime].intValue;
    }
    // A stored 0 and an entry that reads as 0 both become 60 minutes, so a setting of 0 is
    // replaced at the next load.
    if (brokenTime == 0) {
        brokenTime = kIdleMinutesDefault;
    }
    // An empty stored path keeps the default set by the constructor.
    if (!storedSDiskPath.empty()) {
        sDiskPath = storedSDiskPath;
    }

    // A failure is only logged; sDiskPath keeps its value even if the folder does not exist.
    if (!FileUtils::mkPathIfNotExist(sDiskPath)) {
        CommonLog::instance()->log(ERROR, "CAppSetting", "_sDiskPath failed %s ", sDiskPath.c_str());
    }

    // First start: the id is generated and written at once through setModeByKV, which rewrites the
    // whole record from the fields just loaded.
    if (deviceId.empty()) {
        deviceId = NavStringUtils::getUUid();
        setModeByKV(keyDeviceId, JsonValue(deviceId));
    }
}

std::map<std::string, JsonValue> CAppSetting::refreshData() const
{
    // Built from the current fields at each call; the keys must match the ones load() reads back.
    return {
        {keyCerLoginMode, JsonValue(cerLoginMode)}, {keyRememberPaw, JsonValue(rememberPaw)},
        {keyAutoLogin, JsonValue(autoLogin)},       {keyExpMode, JsonValue(expMode)},
        {keyDeviceId, JsonValue(deviceId)},         {keySDiskPath, JsonValue(sDiskPath)},
        {keyBrokenTime, JsonValue(brokenTime)},
    };
}

void CAppSetting::setModeByKV(const std::string& key, const JsonValue& value)
{
    // Starting from all current fields keeps the other six values in the written record; this
    // method does not touch the key's field, so each setter assigns its field first.
    std::map<std::string, JsonValue> record = refreshData();
    record[key] = value;
    CDataBaseDelegate delegate;
    delegate.useDataBase(settingsFileName, false);
    delegate.reSaveOneData(record);
}

void CAppSetting::setCerLoginMode(bool value)
{
    cerLoginMode = value;
    setModeByKV(keyCerLoginMode, JsonValue(value));
}

void CAppSetting::setRememberPaw(bool value)
{
    rememberPaw = value;
    setModeByKV(keyRememberPaw, JsonValue(value));
}

void CAppSetting::setAutoLogin(bool value)
{
    autoLogin = value;
    setModeByKV(keyAutoLogin, JsonValue(value));
}

void CAppSetting::setExpMode(bool value)
{
    expMode = value;
    setModeByKV(keyExpMode, JsonValue(value));
}

void CAppSetting::setBrokenTime(int minutes)
{
    brokenTime = minutes;
    setModeByKV(keyBrokenTime, JsonValue(minutes));
}

void CAppSetting::setSDiskPath(const std::string& path)
{
    sDiskPath = path;
    setModeByKV(keySDiskPath, JsonValue(path));
}

int CAppSetting::getWindowRadius() const
{
    // A new preference object reads the file at each call; a value that isVolid rejects falls back
    // to 10.
    const JsonValue radius = CSharedPreference(kWindowConfigFile).getValue(kWindowRadiusKey, JsonValue());
    return radius.isVolid() ? radius.intValue : kWindowRadiusDefault;
}

void CAppSetting::setWindowRadius(int radius)
{
    CSharedPreference preference(kWindowConfigFile);
    preference.setValue(kWindowRadiusKey, JsonValue(radius));
    // The change is committed before the local preference object goes out of scope.
    preference.commit();
}

CLoginHistories* CAppSetting::getLoginHistoryManager()
{
    // Created on the first call and owned by this object; later calls return the same pointer.
    if (!loginHistories) {
        loginHistories = std::make_unique<CLoginHistories>();
    }
    return loginHistories.get();
}

std::string CAppSetting::getDataPath()
{
    return FileUtils::getHomePath() + "/" + kDataFolderName;
}

std::string CAppSetting::getWebServPath()
{
    return std::string();
}

std::string CAppSetting::getAppId()
{
    return build_settings::QEV_APP_ID;
}

std::string CAppSetting::getAppSecret()
{
    return build_settings::QEV_APP_SECRET;
}

std::string CAppSetting::getVersion()
{
    return AppConfig::getInstance()->versionCode;
}

std::string CAppSetting::getVersionName()
{
    // The platform is read at each call; only Linux and Mac have a version name.
    return getVersionNameFor(DeviceUtils::getPlatform());
}

std::string CAppSetting::getPlatformStr()
{
    return getPlatformStrFor(DeviceUtils::getPlatform());
}

std::string CAppSetting::getVersionNameFor(int platform)
{
    // Example: Windows matches neither case and gets an empty version name, while
    // getPlatformStrFor maps it to "WINDOWS".
    switch (platform) {
    case DeviceUtils::kPlatformLinux:
        return AppConfig::getInstance()->linuxVersionName;
    case DeviceUtils::kPlatformMac:
        return AppConfig::getInstance()->macVersionName;
    default:
        return std::string();
    }
}

std::string CAppSetting::getPlatformStrFor(int platform)
{
    switch (platform) {
    case DeviceUtils::kPlatformMac:
        return "MAC";
    case DeviceUtils::kPlatformWindows:
        return "WINDOWS";
    // Any other platform value, unknown ones included, reports as "LINUX".
    default:
        return "LINUX";
    }
}

std::string CAppSetting::defaultSDiskPath()
{
    return FileUtils::getHomePath() + "/QevremoteDesk/SDisk";
}
