/*
 * Builds the program's web addresses by appending fixed paths and query strings to hosts taken
 * from the build settings. The forms without an argument pass DeviceUtils::getPlatform() to the
 * For forms, which hold the page choice and can be called with any platform value.
 */
#include "foundation/urls/CppUrls.h"

#include "build_settings.h"
#include "foundation/device/DeviceUtils.h"
#include "foundation/strings/NavStringUtils.h"

std::string CppUrls::getUrlRelease()
{
    return getBaseUrl();
}

std::string CppUrls::getBaseUrl()
{
    return QEV_SETTING(QEV_SERVICE_BASE_URL);
}

std::string CppUrls::getUrlHelpDoc()
{
    return getUrlHelpDocFor(DeviceUtils::getPlatform());
}

std::string CppUrls::getUrlLogUpdate()
{
    return getUrlLogUpdateFor(DeviceUtils::getPlatform());
}

std::string CppUrls::getUrlHelpDocFor(int platform)
{
    // Every platform other than Linux, Mac included, gets the first page.
    const char* page = platform != DeviceUtils::kPlatformLinux ? "/web/#/2?page_id=500" : "/web/#/81?page_id=1282";
    return QEV_SETTING(QEV_DOC_BASE_URL) + page;
}

std::string CppUrls::getUrlLogUpdateFor(int platform)
{
    // Only Mac gets the first page; Linux and any other value get the second.
    const char* page = platform == DeviceUtils::kPlatformMac ? "/web/#/2?page_id=1030" : "/web/#/81?page_id=1289";
    return QEV_SETTING(QEV_DOC_BASE_URL) + page;
}

std::string CppUrls::getUrlModifyPaw()
{
    // The base URL is percent-encoded, then the already encoded "%2Fview%2F" is added, so the
    // decoded callback is the base followed by "/view/".
    return QEV_SETTING(QEV_PASSPORT_BASE_URL) +
           "/passport/#/password_find?callback=" + NavStringUtils::urlEncode(getBaseUrl()) + "%2Fview%2F" +
           "&from=ty&state=" + build_settings::QEV_PASSWORD_FIND_STATE;
}

std::string CppUrls::getUrlRegister()
{
    return QEV_SETTING(QEV_REGISTER_BASE_URL) + "/reg/?channelCode=" + build_settings::QEV_REGISTER_CHANNEL_CODE;
}
