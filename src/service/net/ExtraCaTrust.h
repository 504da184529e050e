#pragma once

#include <curl/curl.h>

#include <string>

// Adds the certificates of a PEM file to what a transfer trusts, on top of
// the system's CA store (libcurl's own CA option would replace the store).
// Verification itself is never switched off. The path must outlive the
// transfer; an empty path changes nothing.
void trustExtraCaFile(CURL* curl, const std::string& pemPath);
