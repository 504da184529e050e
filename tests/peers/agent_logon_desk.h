// The host agent's judgement of a logon request (286), as the platform side
// of a connection id makes it: the desk data the client signed, checked on
// its own (OpenSSL, never the client's hashing), against the entries and
// passphrases a test declared, and the status the agent answers with.
//
// A list entry signs time#uidHash#connectCode#secretKey#nonce, the
// connection-ID road time#uidHash#passphrase#nonce; uidHash is the MD5 of
// the uid followed by the connection id; all hex lower-case; the time is
// China time (UTC + 8 h) "yyyy-MM-dd HH:mm:ss".
//
// Every member may be called from any thread (one lock inside).
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "peers/platform_codec.h"

namespace peers {

// The fields of a 286 body (command included).
struct LogonRequest {
    std::string user;
    std::string serial;
    int32_t deskMode = 0;
    std::string sign;
    std::string time;
    std::string uidHash;
    std::string connId;
    std::string nonce;
    std::optional<std::string> passphrase; // sent in desk mode 1 only
};
// False when the body is cut short or is no logon request.
bool parseLogonRequest(const Bytes& body, LogonRequest& out);

std::string md5Hex(const std::string& text);
std::string sha256Hex(const std::string& text);

// China time text into seconds since the epoch; nullopt when malformed.
std::optional<std::time_t> parseChinaTime(const std::string& text);

// The logon statuses the agent answers with (0: accepted).
constexpr int kLogonAccepted = 0;
constexpr int kLogonBadSign = 10;
constexpr int kLogonClockSkew = 11;
constexpr int kLogonBadPassphrase = 12;
constexpr int kLogonBadRequest = 99;

class AgentLogonDesk {
public:
    // How far the client's time may be from the agent's own.
    static constexpr std::time_t kClockTolerance = 300;

    // The entry of the service's list with this connection id; its logons
    // (desk mode 0) are checked from now on. An empty uid leaves the uid
    // hash unchecked.
    void expectListEntry(const std::string& connId, const std::string& uid, const std::string& connectCode,
                         const std::string& secretKey);
    // The passphrase of this connection id (desk mode 1).
    void expectPassphrase(const std::string& connId, const std::string& passphrase, const std::string& uid);
    // The next logon is answered with this status, whatever it carries.
    void refuseNext(int status);
    void clearRefusal();

    struct Decision {
        int status;       // as the signed status byte
        std::string line; // what the agent saw, never a secret
    };
    // Decides the answer to one request (its body, command included). The
    // order: a scripted refusal, a malformed request (99), the time (11),
    // the passphrase (12), the sign (10); the uid hash is only reported.
    Decision decide(const Bytes& body, std::time_t now);

private:
    struct Secrets {
        std::string uid;
        std::string signedSecret; // "connectCode#secretKey" or the passphrase
    };
    std::mutex mutex_;
    std::map<std::string, Secrets> entries_;
    std::map<std::string, Secrets> passphrases_;
    std::optional<int> refusal_;
};

} // namespace peers
