// Which addresses a web launch may take its connection data from. The
// launch's page names the address, so it is outside input: only the service
// itself and the configured https origins are asked. Pure; any thread.
#pragma once

#include <string>

// True for a service path (completed against the service base), for a full
// URL on the service base's origin, and for an https URL whose origin is
// listed in allowedOrigins (comma-separated scheme://host[:port]).
bool isAllowedWebConnBase(const std::string& baseUrl, const std::string& serviceBase,
                          const std::string& allowedOrigins);
