#pragma once

#include <functional>
#include <string>

// The domain list: a small JSON file on a download host whose
// "zovize_server_url_ssl" names the service address. The address is kept in
// the system configuration (in memory) for reference only; requests keep
// using the built-in service base.
namespace domain_list {

// "zovize_server_url_ssl" of the text; empty when the text is not a JSON
// object or the key is missing or not a text.
std::string serviceAddressOf(const std::string& listText);

// GETs url and, on a 200 reply with a body, stores the address it names (an
// empty one when the reply has none); any other outcome stores nothing. onHandled, when
// given, runs on the calling thread once the reply has been handled.
void download(const std::string& url, std::function<void()> onHandled = {});

} // namespace domain_list
