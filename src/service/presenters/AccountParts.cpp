/*
 * Turns an account or mobile text into a number and a country code, using 86 whenever no code can
 * be split off.
 */
#include "service/presenters/AccountParts.h"

#include "foundation/strings/CPPStringUtils.h"

#include <vector>

namespace {

const char kDefaultCountryCode[] = "86";

std::string withoutLeadingPlus(const std::string& text)
{
    return CPPStringUtils::startWith(text, "+") ? text.substr(1) : text;
}

} // namespace

AccountParts splitLoginAccount(const std::string& account)
{
    std::vector<std::string> parts;
    CPPStringUtils::split(account, parts, "-");
    if (parts.size() < 2) {
        // Example: "13800000000" gives one part, so the result is (13800000000, 86).
        return {account, kDefaultCountryCode};
    }
    // Example: "+86-138" gives ("138", "86"); "1-2-3" gives ("2", "1") and drops the third part.
    return {parts[1], withoutLeadingPlus(parts[0])};
}

AccountParts splitMobileNumber(const std::string& mobile)
{
    const std::string number = withoutLeadingPlus(CPPStringUtils::trim(mobile));
    std::vector<std::string> parts;
    CPPStringUtils::split(number, parts, "-");
    // Here "1-2-3" has three parts, so the whole number goes with 86.
    if (parts.size() != 2) {
        return {number, kDefaultCountryCode};
    }
    return {parts[1], parts[0]};
}
