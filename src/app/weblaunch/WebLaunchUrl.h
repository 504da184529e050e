// The URL of a web launch: "openqevclient://" then the one-time code, the
// browser id and the page's service address, separated by "&" (runs of "&"
// count as one; further fields are ignored). Pure; any thread.
//
// The address field is read but never used: the request goes to the
// program's own service (CppUrls::getBaseUrl), since any page or local
// program can open this scheme.
#pragma once

#include <optional>
#include <string>

struct WebLaunchUrl {
    std::string code;
    std::string browserId;
    std::string pageAddress; // the URL's own address field; ignored
};

inline constexpr char kWebLaunchScheme[] = "openqevclient://";

// Empty for another scheme or fewer than three fields.
std::optional<WebLaunchUrl> parseWebLaunchUrl(const std::string& url);
