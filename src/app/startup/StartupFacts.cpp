/*
 * Gives two start-up facts: a window corner radius chosen by case-insensitive substring match on a
 * product name, and OpenSSL's version text.
 */
#include "app/startup/StartupFacts.h"

#include "foundation/strings/CPPStringUtils.h"

#include <openssl/crypto.h>

int windowRadiusForProduct(const std::string& productName)
{
    const std::string lower = CPPStringUtils::toLower(productName);
    if (lower.find("deepin") != std::string::npos || lower.find("union") != std::string::npos) {
        return 0;
    }
    return 11;
}

std::string tlsLibraryVersion()
{
    return OpenSSL_version(OPENSSL_VERSION);
}
