/*
 * Turns the bodies of the three housekeeping replies into plain values. Each body is parsed into a
 * JSON map, and the top-level "code" is checked against the two "nothing" codes. Fields are then
 * read from the "data" object through lookups that fall back to 0 or empty text, so a damaged or
 * partial body reads as no offer rather than failing.
 */
#include "app/update/UpdateReplies.h"

#include "foundation/json/JsonUtils.h"
#include "foundation/strings/CPPStringUtils.h"

#include <map>
#include <vector>

namespace {

// The service's codes for "nothing for this client".
bool isNothingCode(const std::string& code)
{
    return code == "300" || code == "301";
}

JsonValueMap parse(const std::string& body)
{
    JsonValueMap reply;
    // The result of the conversion is ignored; whatever it leaves in the map is read as it stands,
    // and a missing key then reads as 0 or empty.
    JsonUtils::stringToJson(body, reply);
    return reply;
}

const JsonValueMap& dataOf(JsonValueMap& reply)
{
    // operator[] adds a default "data" entry when there is none, which is why the reply is taken
    // by non-const reference; lookups on that entry's map then find nothing.
    return reply["data"].mapValue;
}

std::string textAt(const JsonValueMap& map, const std::string& key)
{
    const auto found = map.find(key);
    return found == map.end() ? std::string() : found->second.stringValue;
}

int intAt(const JsonValueMap& map, const std::string& key)
{
    const auto found = map.find(key);
    return found == map.end() ? 0 : found->second.intValue;
}

// Base64 to text, up to the first zero byte.
std::string decodeToText(const std::string& base64)
{
    const std::vector<unsigned char> bytes = CPPStringUtils::decodeBase64(base64.c_str());
    std::string text(bytes.begin(), bytes.end());
    // Decoded "AB", zero byte, "junk" gives "AB"; with no zero byte find returns npos and substr
    // keeps the whole text.
    return text.substr(0, text.find('\0'));
}

} // namespace

std::string unescapeNewlines(const std::string& text)
{
    return CPPStringUtils::replaceAll(text, "\\n", "\n");
}

UpdateOffer parseUpdateReply(const std::string& body)
{
    JsonValueMap reply = parse(body);
    UpdateOffer offer;
    // Code "300" or "301" ends here, before "data" is read, with kind None.
    if (isNothingCode(textAt(reply, "code"))) {
        return offer;
    }
    const JsonValueMap& data = dataOf(reply);
    const int isUpdate = intAt(data, "is_update");
    if (isUpdate == 0) {
        return offer;
    }
    // is_update 2 gives Forced; 1, or any other nonzero value such as 3, gives Offered.
    offer.kind = isUpdate == 2 ? UpdateOffer::Kind::Forced : UpdateOffer::Kind::Offered;
    offer.downloadUrl = textAt(data, "download_url");
    offer.notes = unescapeNewlines(textAt(data, "upgrade_point"));
    return offer;
}

int logLevelOfReply(const std::string& body)
{
    JsonValueMap reply = parse(body);
    return intAt(dataOf(reply), "log_level");
}

CertificateOffer parseCertificateReply(const std::string& body)
{
    JsonValueMap reply = parse(body);
    CertificateOffer offer;
    const JsonValueMap& data = dataOf(reply);
    // Unlike the update check, "data" is looked up first; either a nothing code or is_update 0
    // leaves offered false with empty texts.
    if (isNothingCode(textAt(reply, "code")) || intAt(data, "is_update") == 0) {
        return offer;
    }
    offer.offered = true;
    offer.version = textAt(data, "version");
    offer.certificatePem = unescapeNewlines(decodeToText(textAt(data, "base64_cert")));
    offer.keyPem = unescapeNewlines(decodeToText(textAt(data, "base64_pri_cert")));
    return offer;
}
