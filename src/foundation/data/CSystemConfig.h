#pragma once

#include "foundation/data/CSharedPreference.h"
#include "foundation/json/JsonValue.h"

#include <string>

// The system configuration of the process (file "ssc326i"): the service URL
// learnt from the domain list and the hash and version of the local
// web-service certificate last installed.
class CSystemConfig {
public:
    // The one store of the process, created on the first call.
    static CSystemConfig* instance();

    // Loads "ssc326i". Tests make their own to play a new process.
    CSystemConfig();

    void setProperty(const std::string& key, const JsonValue& value);
    JsonValue getProperty(const std::string& key) const;

    // Kept in memory only; it reaches the file with the next commit.
    void setService(const std::string& url);
    // The service base URL stored by setService when it is an https URL
    // with a host, else the built-in one (CppUrls::getBaseUrl). The stored
    // value comes from the domain list, which may travel over plain HTTP:
    // anything else is refused with a WARN line.
    std::string getService() const;

    void setCerWebSev(const std::string& hash);
    std::string getCerWebSev() const;
    void setCerWebSevVersion(const std::string& version);
    // "1" until a version was stored.
    std::string getCerWebSevVersion() const;

private:
    CSharedPreference preference;
    const std::string keyCerWebServ = "key_cer_webserv";
    const std::string keyCerWebServVersion = "key_cer_webserv_vers";
    const std::string keyService = "key_serv";
};
