/*
 * Process-wide handler that drops URL events until install is called, then logs each URL's scheme
 * and passes the URL to the launch set by setLaunch or else openRemoteDeskTopByWeb.
 */
#include "app/weblaunch/HandleURLEvent.h"

#include "app/weblaunch/WebOpenRdpWorkManager.h"
#include "foundation/log/CommonLog.h"

HandleURLEvent* HandleURLEvent::share()
{
    static HandleURLEvent* const handler = new HandleURLEvent();
    return handler;
}

void HandleURLEvent::install()
{
    installed = true;
}

bool HandleURLEvent::handleURLEvent(const std::string& url)
{
    if (!installed) {
        return false;
    }
    const std::string::size_type schemeEnd = url.find("://");
    const std::string scheme = schemeEnd == std::string::npos ? std::string("(none)") : url.substr(0, schemeEnd);
    CommonLog::instance()->log(INFO, "handleURLEvent", "URL event of scheme %s", scheme.c_str());
    return launchFunction ? launchFunction(url) : openRemoteDeskTopByWeb(url);
}

void HandleURLEvent::setLaunch(std::function<bool(const std::string&)> launch)
{
    launchFunction = std::move(launch);
}
