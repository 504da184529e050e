/*
 * Fingerprints the first PEM certificate in a text. It drops the armour lines and line breaks,
 * base64-decodes the body to DER, hashes that with SHA-256 and writes the digest as
 * colon-separated lowercase hex.
 */
#include "engine/rdp/session/CertificateRecord.h"

#include <freerdp/crypto/crypto.h>
#include <winpr/crypto.h>

#include <cstdio>
#include <cstdlib>

namespace rdp {

std::string pemFingerprintSha256(const uint8_t* pem, size_t length)
{
    static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
    static const std::string kEnd = "-----END CERTIFICATE-----";
    if (!pem) {
        return {};
    }
    // Copies exactly length bytes, so the input need not end in a NUL.
    const std::string text(reinterpret_cast<const char*>(pem), length);
    const size_t begin = text.find(kBegin);
    // A missing BEGIN leaves end at npos too, so either miss returns empty.
    const size_t end = begin == std::string::npos ? begin : text.find(kEnd, begin);
    if (end == std::string::npos) {
        return {};
    }
    std::string body;
    for (size_t i = begin + kBegin.size(); i < end; ++i) {
        if (text[i] != '\r' && text[i] != '\n') {
            body += text[i];
        }
    }
    BYTE* der = nullptr;
    int derLength = 0;
    crypto_base64_decode(body.c_str(), static_cast<int>(body.size()), &der, &derLength);
    if (!der || derLength <= 0) {
        std::free(der);
        return {};
    }
    BYTE digest[WINPR_SHA256_DIGEST_LENGTH];
    const bool ok = winpr_Digest(WINPR_MD_SHA256, der, static_cast<size_t>(derLength), digest, sizeof(digest));
    std::free(der);
    if (!ok) {
        return {};
    }
    std::string hex;
    char part[4];
    for (size_t i = 0; i < sizeof(digest); ++i) {
        // Three characters and the terminator fit part. Only the first byte goes without a colon,
        // so 32 bytes give 95 characters.
        std::snprintf(part, sizeof(part), i ? ":%02x" : "%02x", digest[i]);
        hex += part;
    }
    return hex;
}

} // namespace rdp
