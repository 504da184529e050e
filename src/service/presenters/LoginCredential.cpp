/*
 * Seals a credential by wrapping it in the two build-setting markers and enciphering the whole
 * with key() and iv(). open deciphers it and cuts the markers off by their lengths only, without
 * checking their text.
 */
#include "service/presenters/LoginCredential.h"

#include "build_settings.h"
#include "foundation/strings/NavStringUtils.h"

namespace login_credential {

namespace {

const std::string kOpeningMarker = build_settings::QEV_LOGIN_CER_MARK_OPEN;
const std::string kClosingMarker = build_settings::QEV_LOGIN_CER_MARK_CLOSE;

} // namespace

std::string key()
{
    // Never stored as such: two characters of the source are erased.
    return std::string(build_settings::QEV_LOGIN_CER_KEY_SRC).erase(8, 2);
}

std::string iv()
{
    // The header promises 16 characters, so the source must hold 18.
    return std::string(build_settings::QEV_LOGIN_CER_IV_SRC).erase(3, 2);
}

std::string seal(const std::string& credential)
{
    return NavStringUtils::aesCBCPKCS5PADDINGEncode(kOpeningMarker + credential + kClosingMarker, key(), iv());
}

std::string open(const std::string& blob)
{
    if (blob.empty()) {
        return std::string();
    }
    const std::string plain = NavStringUtils::aesCBCPKCS5PADDINGDecode(blob, key(), iv());
    const std::size_t markers = kOpeningMarker.size() + kClosingMarker.size();
    // Example: markers of 3 and 4 characters and a 10-character deciphered text give the 3
    // characters from index 3.
    if (plain.size() < markers) {
        return std::string();
    }
    return plain.substr(kOpeningMarker.size(), plain.size() - markers);
}

} // namespace login_credential
