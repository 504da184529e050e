/*
 * Decodes a logon request body (command 286), recomputes its MD5 uid hash and SHA-256 sign with
 * OpenSSL from the secrets a test registered per connection id, and turns the outcome into a
 * status and a one-line report. The setup methods fill two maps and a one-shot refusal under one
 * mutex. decide takes the same lock, consumes the refusal, parses the body, picks the map by desk
 * mode, and checks time, passphrase and sign in that order of priority.
 */
#include "peers/agent_logon_desk.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace peers {
namespace {

// The first u16 of every logon body; any other value is not a logon request.
constexpr uint16_t kLogonCommand = 286;
constexpr size_t kFixedText = 20;
// China time is UTC + 8 h, so the text "08:00:00" of a day maps to 00:00:00 UTC of that same day.
constexpr std::time_t kChinaOffset = 8 * 3600;
constexpr size_t kMaxShownId = 64;

std::string digestHex(const EVP_MD* type, const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, type, nullptr);
    static const char* const digits = "0123456789abcdef";
    std::string out;
    // Each digest byte becomes two lower-case hex digits, high nibble first: 0xA7 gives "a7". MD5
    // yields 16 bytes, or 32 characters, and SHA-256 yields 32 bytes, or 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 0xF]);
    }
    return out;
}

// The id as the client sent it, but only characters that cannot break or
// forge a stdout line.
std::string shownId(const std::string& id)
{
    // An empty id shows as "-", so the connect_id field of the report is never blank.
    if (id.empty()) {
        return "-";
    }
    std::string out;
    // The id is cut to 64 characters before filtering, and every other character becomes '?': "a
    // b\n" shows as "a?b?".
    for (char c : id.substr(0, kMaxShownId)) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                           c == '_' || c == '.';
        out.push_back(plain ? c : '?');
    }
    return out;
}

const char* okOrWrong(bool ok)
{
    return ok ? "ok" : "wrong";
}

} // namespace

bool parseLogonRequest(const Bytes& body, LogonRequest& out)
{
    try {
        PeerDecoder d(body);
        if (d.u16() != kLogonCommand) {
            return false;
        }
        // An unused u32 that follows the command.
        d.u32();
        out.user = d.fixedText(kFixedText);
        d.fixedText(kFixedText); // the platform password placeholder
        d.fixedText(kFixedText);
        out.serial = d.str();
        d.u32();
        out.deskMode = static_cast<int32_t>(d.u32());
        out.sign = d.str();
        out.time = d.str();
        out.uidHash = d.str();
        out.connId = d.str();
        out.nonce = d.str();
        // A reused LogonRequest must not keep a passphrase from an earlier parse.
        out.passphrase.reset();
        // Only desk mode 1 carries a passphrase string at the end.
        if (out.deskMode == 1) {
            out.passphrase = d.str();
        }
        // Trailing bytes make the body malformed. Any std::exception thrown while decoding also
        // yields false.
        return d.remaining() == 0;
    } catch (const std::exception&) {
        return false;
    }
}

std::string md5Hex(const std::string& text)
{
    return digestHex(EVP_md5(), text);
}

std::string sha256Hex(const std::string& text)
{
    return digestHex(EVP_sha256(), text);
}

std::optional<std::time_t> parseChinaTime(const std::string& text)
{
    struct tm fields = {};
    char end = 0;
    // The text must be exactly 19 characters long and give six numbers. If a field has fewer
    // digits, characters are left over, %c takes one of them, and the count of 7 rejects the text.
    if (text.size() != 19 || std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &fields.tm_year, &fields.tm_mon,
                                         &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &end) != 6) {
        return std::nullopt;
    }
    // struct tm counts years from 1900 and months from 0.
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    return timegm(&fields) - kChinaOffset;
}

void AgentLogonDesk::expectListEntry(const std::string& connId, const std::string& uid, const std::string& connectCode,
                                     const std::string& secretKey)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The secret is stored as "connectCode#secretKey", so the signed text reads
    // time#uidHash#connectCode#secretKey#nonce. A second call for the same id replaces the first.
    entries_[connId] = {uid, connectCode + "#" + secretKey};
}

void AgentLogonDesk::expectPassphrase(const std::string& connId, const std::string& passphrase, const std::string& uid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    passphrases_[connId] = {uid, passphrase};
}

void AgentLogonDesk::refuseNext(int status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    refusal_ = status;
}

void AgentLogonDesk::clearRefusal()
{
    std::lock_guard<std::mutex> lock(mutex_);
    refusal_.reset();
}

AgentLogonDesk::Decision AgentLogonDesk::decide(const Bytes& body, std::time_t now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<int> scripted;
    // The swap takes the refusal out and leaves refusal_ empty, so one refusal applies to exactly
    // one decide call, even when that request is malformed.
    scripted.swap(refusal_);
    LogonRequest request;
    if (!parseLogonRequest(body, request)) {
        const int status = scripted.value_or(kLogonBadRequest);
        return {status, "malformed status=" + std::to_string(status)};
    }
    // Mode 1 looks in the passphrases and mode 0 in the list entries. Any other mode finds
    // nothing, as an unknown id does.
    const std::map<std::string, Secrets>& known = request.deskMode == 1 ? passphrases_ : entries_;
    const auto found = request.deskMode == 0 || request.deskMode == 1 ? known.find(request.connId) : known.end();
    const Secrets* secrets = found != known.end() ? &found->second : nullptr;

    const std::optional<std::time_t> sent = parseChinaTime(request.time);
    // The time is ok when it is within 300 s either way. Sent 301 s early or late, it gives status
    // 11. Unparseable text is never ok.
    const bool timeOk = sent && std::llabs(static_cast<long long>(*sent - now)) <= kClockTolerance;
    // Without known secrets these words stay "unchecked", and signOk and passphraseOk stay true.
    // An unknown id is therefore accepted whenever its time is ok.
    std::string uidHash = "unchecked";
    std::string sign = "unchecked";
    std::string passphrase = request.passphrase ? "unchecked" : "none";
    bool signOk = true;
    bool passphraseOk = true;
    if (secrets) {
        // The uid hash only changes the report, never the status.
        if (!secrets->uid.empty()) {
            uidHash = okOrWrong(request.uidHash == md5Hex(secrets->uid + request.connId));
        }
        // The sign covers the uidHash as the client sent it, not the recomputed one.
        const std::string signedText =
            request.time + "#" + request.uidHash + "#" + secrets->signedSecret + "#" + request.nonce;
        signOk = request.sign == sha256Hex(signedText);
        sign = okOrWrong(signOk);
        if (request.passphrase) {
            // For a list entry this compares against "connectCode#secretKey".
            passphraseOk = *request.passphrase == secrets->signedSecret;
            passphrase = passphraseOk ? "yes" : "no";
        }
    }
    // A scripted refusal wins over everything, then the time, then the passphrase, then the sign.
    int status = kLogonAccepted;
    if (scripted) {
        status = *scripted;
    } else if (!timeOk) {
        status = kLogonClockSkew;
    } else if (!passphraseOk) {
        status = kLogonBadPassphrase;
    } else if (!signOk) {
        status = kLogonBadSign;
    }
    return {status, "connect_id=" + shownId(request.connId) + " desk_mode=" + std::to_string(request.deskMode) +
                        " uid_hash=" + uidHash + " sign=" + sign + " passphrase=" + passphrase +
                        " time=" + (timeOk ? "ok" : "off") + " status=" + std::to_string(status)};
}

} // namespace peers
