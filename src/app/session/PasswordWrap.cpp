/*
 * Wraps a password with AES in CBC mode with PKCS#5 padding, the key and IV built from build
 * settings by reversal.
 */
#include "app/session/PasswordWrap.h"

#include "foundation/strings/CPPStringUtils.h"
#include "foundation/strings/NavStringUtils.h"

#include <build_settings.h>

#include <algorithm>

namespace {

// The last 16 characters of the 18-character material, reversed.
std::string getKey()
{
    std::string material(build_settings::QEV_SESSION_PAW_KEY_MATERIAL);
    std::string built = material.substr(2);
    std::reverse(built.begin(), built.end());
    return built;
}

std::string getIv()
{
    std::string built(build_settings::QEV_SESSION_PAW_IV_MATERIAL);
    std::reverse(built.begin(), built.end());
    return built;
}

} // namespace

namespace password_wrap {

std::string encode(const std::string& text)
{
    const std::string trimmed = CPPStringUtils::trim(text);
    // A blank or all-space password comes back unchanged, not encrypted; any other is encrypted
    // without its surrounding whitespace.
    if (trimmed.empty()) {
        return text;
    }
    return NavStringUtils::aesCBCPKCS5PADDINGEncode(trimmed, getKey(), getIv());
}

std::string decode(const std::string& wrapped)
{
    // No trimming is done here, so this returns the trimmed text that encode wrapped.
    return NavStringUtils::aesCBCPKCS5PADDINGDecode(wrapped, getKey(), getIv());
}

} // namespace password_wrap
