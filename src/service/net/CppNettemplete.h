#pragma once

#include "service/net/CppBaseNetRequest.h"

#include <cstdint>
#include <memory>
#include <string>

class CppNetManager;

// The envelope of every service API call: the request JSON is enciphered
// with AES-128-CBC under a key derived afresh from the application secret and
// a random state, and the form that carries it is signed. The reply is
// deciphered with the same key before the callback sees it.
//
// One request at a time: a new request replaces the running one, which then
// delivers nothing.
class CppNettemplete {
public:
    static constexpr int kCancelCode = -2;

    // The five form fields and the key of one request.
    struct Envelope {
        std::string key;
        HttpParams fields; // AppID, Cipher, Sign, State, Timestamp
    };

    CppNettemplete();
    ~CppNettemplete();
    CppNettemplete(const CppNettemplete&) = delete;
    CppNettemplete& operator=(const CppNettemplete&) = delete;

    // Posts json in the envelope to a service path (or full URL). The
    // callback runs once on the calling thread: (deciphered reply, 200), or
    // (empty, status): 0 for a failed or empty transfer, another HTTP code,
    // or -2 after cancel.
    void requestByCipher1(const std::string& path, const std::string& json, NetCallback callback);
    // The older envelope, not enciphered: posts "cipher" (the data, or its
    // Base64 when base64 is set, percent-encoded), "client_id", "sign"
    // (hex MD5 of payload, client id, state, timestamp and client secret),
    // "state" and "timestamp" (getChineseTimeSec in decimal). The callback
    // runs once on the calling thread with the reply body as it came and
    // the status, as for requestByCipher1 (nothing is deciphered).
    void requestByCipher(const std::string& path, const std::string& data, NetCallback callback, bool base64,
                         const std::string& clientId, const std::string& clientSecret);
    // Both arguments are ignored: the running request gets (empty, -2) at once.
    void cancel(int code = kCancelCode, bool flag = false);

    // The first 16 hex digits of a random UUID: the request's state and IV.
    static std::string getRandomState();
    static std::string hashWithKey(const std::string& secret, const std::string& state);
    static std::string disruptStrOrder(const std::string& text);
    // The current time in milliseconds since the epoch: the older
    // envelope's timestamp.
    static int64_t getChineseTimeSec();

    static std::string sign(const std::string& timestamp, const std::string& appId, const std::string& secret,
                            const std::string& state);
    // The envelope for a given state and time: the whole request is a pure
    // function of these.
    static Envelope buildEnvelope(const std::string& json, const std::string& state, const std::string& timestamp,
                                  const std::string& appId, const std::string& secret);
    // The older envelope's five fields for a given state and time.
    static HttpParams buildOlderEnvelope(const std::string& data, bool base64, const std::string& clientId,
                                         const std::string& clientSecret, const std::string& state, int64_t timestamp);

private:
    std::unique_ptr<CppNetManager> request;
};
