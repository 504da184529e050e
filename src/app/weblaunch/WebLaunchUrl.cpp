/*
 * Splits a web-launch URL after its scheme into its first three "&"-separated fields.
 */
#include "app/weblaunch/WebLaunchUrl.h"

#include "foundation/strings/CPPStringUtils.h"

#include <vector>

std::optional<WebLaunchUrl> parseWebLaunchUrl(const std::string& url)
{
    if (url.empty() || !CPPStringUtils::startWith(url, kWebLaunchScheme)) {
        return std::nullopt;
    }
    std::vector<std::string> fields;
    CPPStringUtils::split(url.substr(sizeof(kWebLaunchScheme) - 1), fields, "&");
    if (fields.size() < 3) {
        return std::nullopt;
    }
    return WebLaunchUrl{fields[0], fields[1], fields[2]};
}
