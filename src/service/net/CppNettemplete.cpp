/*
 * Builds and sends the service's request envelopes over a CppNetManager. requestByCipher1 draws a
 * random state and derives a 16-character key from the app secret and that state with hashWithKey.
 * It enciphers the JSON under that key with the state as IV, signs timestamp, app id, secret and
 * state with MD5, posts the five fields, and deciphers a 200 reply before the callback sees it.
 * requestByCipher posts the older unenciphered form and passes the reply through. Each request
 * makes a fresh CppNetManager, dropping the previous one, and cancel reaches whichever manager is
 * current.
 */
#include "service/net/CppNettemplete.h"

#include "foundation/settings/CAppSetting.h"
#include "foundation/log/CommonLog.h"
#include "foundation/strings/CPPStringUtils.h"
#include "foundation/strings/NavStringUtils.h"
#include "foundation/strings/TimeUtils.h"
#include "service/net/CppNetManager.h"

#include <QByteArray>

namespace {

constexpr int kOk = 200;
// State and key are both 16 characters: the key length fits AES-128, and the state doubles as the
// 16-byte CBC IV.
constexpr std::size_t kStateLength = 16;
constexpr std::size_t kKeyLength = 16;

std::string base64(const std::string& bytes)
{
    return QByteArray(bytes.data(), static_cast<int>(bytes.size())).toBase64().toStdString();
}

} // namespace

CppNettemplete::CppNettemplete() = default;
CppNettemplete::~CppNettemplete() = default;

std::string CppNettemplete::getRandomState()
{
    return NavStringUtils::getUUid().substr(0, kStateLength);
}

std::string CppNettemplete::disruptStrOrder(const std::string& text)
{
    // Interleaves the first half with the second half. "abcd" gives half 2, offset 2 and "acbd";
    // "abcde" gives offset 3 and "adbe". An odd length therefore drops its middle character, and
    // the result always has an even length.
    const std::size_t half = text.size() / 2;
    const std::size_t offset = text.size() % 2 == 0 ? half : half + 1;
    std::string out;
    out.reserve(2 * half);
    for (std::size_t i = 0; i < half; ++i) {
        out += text[i];
        out += text[i + offset];
    }
    return out;
}

std::string CppNettemplete::hashWithKey(const std::string& secret, const std::string& state)
{
    // Interleave secret and state, take the upper-case MD5 and Base64 it, interleave the state
    // with that, Base64 again, lower-case the result and keep 16 characters. The same secret and
    // state give the same key, which is why the reply handler can decipher with the key it
    // captured.
    const std::string t1 = disruptStrOrder(secret + state);
    const std::string t2 = base64(CPPStringUtils::toUpper(NavStringUtils::md5(t1)));
    const std::string t3 = disruptStrOrder(state + t2);
    return CPPStringUtils::toLower(base64(t3)).substr(0, kKeyLength);
}

std::string CppNettemplete::sign(const std::string& timestamp, const std::string& appId, const std::string& secret,
                                 const std::string& state)
{
    return NavStringUtils::md5(timestamp + appId + secret + state);
}

CppNettemplete::Envelope CppNettemplete::buildEnvelope(const std::string& json, const std::string& state,
                                                       const std::string& timestamp, const std::string& appId,
                                                       const std::string& secret)
{
    Envelope envelope;
    // The key is computed first because the Cipher field needs it; only Cipher is percent-encoded,
    // and the other values go into the form as they are.
    envelope.key = hashWithKey(secret, state);
    envelope.fields = {
        {"AppID", appId},
        {"Cipher", NavStringUtils::urlEncode(NavStringUtils::aesCBCPKCS5PADDINGEncode(json, envelope.key, state))},
        {"Sign", sign(timestamp, appId, secret, state)},
        {"State", state},
        {"Timestamp", timestamp},
    };
    return envelope;
}

void CppNettemplete::requestByCipher1(const std::string& path, const std::string& json, NetCallback callback)
{
    // A fresh manager each time: destroying the old one makes its transfer deliver nothing, and a
    // cancel made on it does not block this request.
    request = std::make_unique<CppNetManager>();
    const std::string state = getRandomState();
    const Envelope envelope = buildEnvelope(json, state, TimeUtils::getCurrectUtfFormatString(),
                                            CAppSetting::getAppId(), CAppSetting::getAppSecret());

    auto onReply = [path, key = envelope.key, state, callback = std::move(callback)](std::string& body, int status) {
        std::string plain;
        // Any status other than 200 skips deciphering, so the callback gets an empty body with
        // that status.
        if (status == kOk && body.empty()) {
            // The transfer broke off after a 200 status line: nothing arrived.
            status = 0;
        } else if (status == kOk) {
            plain = NavStringUtils::aesCBCPKCS5PADDINGDecode(body, key, state);
            // A reply that fails to decipher is only logged; it still reaches the callback as
            // (empty, 200).
            if (plain.empty()) {
                CommonLog::instance()->log(ERROR, "requestByCipher1", "reply of %s could not be deciphered",
                                           path.c_str());
            }
        }
        // A copy: this handler belongs to the request object that the
        // callback may replace or destroy.
        const NetCallback caller = callback;
        if (caller) {
            caller(plain, status);
        }
    };
    request->post(path, envelope.fields, std::move(onReply));
}

int64_t CppNettemplete::getChineseTimeSec()
{
    return TimeUtils::getCurrectTimeMils();
}

HttpParams CppNettemplete::buildOlderEnvelope(const std::string& data, bool base64Payload, const std::string& clientId,
                                              const std::string& clientSecret, const std::string& state,
                                              int64_t timestamp)
{
    // The sign covers the payload before percent-encoding, in the order payload, client id, state,
    // time, secret.
    const std::string payload = base64Payload ? base64(data) : data;
    const std::string time = std::to_string(timestamp);
    return {
        {"cipher", NavStringUtils::urlEncode(payload)},
        {"client_id", clientId},
        {"sign", NavStringUtils::md5(payload + clientId + state + time + clientSecret)},
        {"state", state},
        {"timestamp", time},
    };
}

void CppNettemplete::requestByCipher(const std::string& path, const std::string& data, NetCallback callback,
                                     bool base64Payload, const std::string& clientId, const std::string& clientSecret)
{
    request = std::make_unique<CppNetManager>();
    const HttpParams fields =
        buildOlderEnvelope(data, base64Payload, clientId, clientSecret, getRandomState(), getChineseTimeSec());
    // The reply passes through untouched, whatever its status.
    auto onReply = [callback = std::move(callback)](std::string& body, int status) {
        // A copy: the callback may replace or destroy the request object
        // this handler belongs to.
        const NetCallback caller = callback;
        if (caller) {
            caller(body, status);
        }
    };
    request->post(path, fields, std::move(onReply));
}

void CppNettemplete::cancel(int, bool)
{
    // Before the first request there is nothing to cancel; the manager always receives
    // kCancelCode, whatever was passed in.
    if (request) {
        request->cancel(kCancelCode);
    }
}
