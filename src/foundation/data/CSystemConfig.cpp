/*
 * Wraps one preference file as a process-wide store. setProperty and the certificate setters
 * commit at once, while setService only edits memory. The getters fall back to defaults when
 * nothing usable is stored.
 */
#include "foundation/data/CSystemConfig.h"

#include "foundation/log/CommonLog.h"
#include "foundation/urls/CppUrls.h"

#include <QUrl>

CSystemConfig* CSystemConfig::instance()
{
    // Created once even under concurrent first calls; never destroyed, so
    // late callers during exit still find it.
    static CSystemConfig* const config = new CSystemConfig();
    return config;
}

CSystemConfig::CSystemConfig()
{
    preference.setName("ssc326i");
}

void CSystemConfig::setProperty(const std::string& key, const JsonValue& value)
{
    preference.setValue(key, value);
    preference.commit();
}

JsonValue CSystemConfig::getProperty(const std::string& key) const
{
    return preference.getValue(key, JsonValue());
}

void CSystemConfig::setService(const std::string& url)
{
    // No commit here: a later setProperty, which commits the whole map, carries the URL to the
    // file.
    preference.setValue(keyService, JsonValue(url));
}

std::string CSystemConfig::getService() const
{
    const JsonValue stored = getProperty(keyService);
    // A missing or non-string value gives the built-in URL without a log line.
    if (!stored.isVolid() || !stored.isStringType()) {
        return CppUrls::getBaseUrl();
    }
    const QUrl url(QString::fromStdString(stored.stringValue), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty()) {
        CommonLog::instance()->log(WARN, "getService", "stored service address refused (not an https URL)");
        return CppUrls::getBaseUrl();
    }
    return stored.stringValue;
}

void CSystemConfig::setCerWebSev(const std::string& hash)
{
    setProperty(keyCerWebServ, JsonValue(hash));
}

std::string CSystemConfig::getCerWebSev() const
{
    return getProperty(keyCerWebServ).stringValue;
}

void CSystemConfig::setCerWebSevVersion(const std::string& version)
{
    setProperty(keyCerWebServVersion, JsonValue(version));
}

std::string CSystemConfig::getCerWebSevVersion() const
{
    const JsonValue version = getProperty(keyCerWebServVersion);
    return version.isVolid() ? version.stringValue : "1";
}
