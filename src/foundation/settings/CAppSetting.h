#pragma once

#include "foundation/json/JsonValue.h"

#include <map>
#include <memory>
#include <string>

class CLoginHistories;

// The application's settings: the settings record (file ".s432fdsscstidng":
// login mode, remember flag, two further flags, device id, S-disk folder,
// idle time), the window corner radius (".windowConfig"), the built-in
// identity and version values, and the process's login history.
// The record is read once at construction; every setter rewrites all of it.
class CAppSetting {
public:
    // The version texts of the build.
    class AppConfig {
    public:
        static AppConfig* getInstance();

        const std::string versionCode = "7";
        const std::string linuxVersionName = "v1.0.2 BETA版";
        const std::string macVersionName = "V2.3(202208151631)";
    };

    // Loads the record, creates the S-disk folder and, on the first start,
    // makes and stores the device id.
    CAppSetting();
    ~CAppSetting();
    CAppSetting(const CAppSetting&) = delete;
    CAppSetting& operator=(const CAppSetting&) = delete;

    // The seven record keys with the current values.
    std::map<std::string, JsonValue> refreshData() const;
    // Writes the record with the value under the key; the fields stay as they are.
    void setModeByKV(const std::string& key, const JsonValue& value);

    bool isCerLoginMode() const { return cerLoginMode; }
    void setCerLoginMode(bool value);
    bool isRememberPaw() const { return rememberPaw; }
    void setRememberPaw(bool value);
    bool isAutoLogin() const { return autoLogin; }
    void setAutoLogin(bool value);
    bool isExpMode() const { return expMode; }
    void setExpMode(bool value);
    // Idle time-out in minutes.
    int getBrokenTime() const { return brokenTime; }
    void setBrokenTime(int minutes);
    // The folder offered to the host as drive S:. A new folder is created at
    // the next start, not here.
    std::string getSDiskPath() const { return sDiskPath; }
    void setSDiskPath(const std::string& path);
    // 32 lowercase hex characters (empty when the data folder is unusable).
    std::string getDeviceId() const { return deviceId; }

    // Read from ".windowConfig" at every call; 10 when nothing valid is stored.
    int getWindowRadius() const;
    void setWindowRadius(int radius);
    // The radius of a main window with rounded corners.
    int getRadiusSize() const { return 11; }

    // The login-history store, created on first use and kept as long as the
    // settings (the published settings live to the end of the process).
    CLoginHistories* getLoginHistoryManager();

    // home + "/.QevremoteDesk"
    static std::string getDataPath();
    // Start command of the local web-service program: none on this platform.
    static std::string getWebServPath();
    static std::string getAppId();
    static std::string getAppSecret();
    static std::string getVersion();
    static std::string getVersionName();
    static std::string getPlatformStr();
    static std::string getVersionNameFor(int platform);
    static std::string getPlatformStrFor(int platform);

    // home + "/QevremoteDesk/SDisk"
    static std::string defaultSDiskPath();

private:
    void load();

    bool cerLoginMode = false;
    std::string sDiskPath;
    const std::string keyCerLoginMode = "cerlogin_mode";
    const std::string keyDeviceId = "k_devid";
    const std::string keyRememberPaw = "rememberPaw";
    const std::string keyAutoLogin = "autologin";
    const std::string keyExpMode = "expmode";
    const std::string keySDiskPath = "k_sdp";
    const std::string keyBrokenTime = "ke_rp_tk_br_tm";
    const std::string settingsFileName = ".s432fdsscstidng";
    bool rememberPaw = false;
    bool autoLogin = false;
    std::string deviceId;
    bool expMode = false;
    int brokenTime = 60;
    std::unique_ptr<CLoginHistories> loginHistories;
};

// The settings of the process, published at start-up before any window exists.
extern CAppSetting* g_cappSetting;
