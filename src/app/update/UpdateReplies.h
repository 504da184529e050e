// What the service's three housekeeping replies say, read the way the client
// reads them: every reply is a JSON object and a missing key reads as 0 or
// an empty text. Pure functions, any thread.
#pragma once

#include <string>

// The update check ("/web/version/index").
struct UpdateOffer {
    enum class Kind { None, Offered, Forced };
    Kind kind = Kind::None;
    std::string downloadUrl;
    std::string notes; // "\n" written as backslash-n in the reply is a line break here
};
UpdateOffer parseUpdateReply(const std::string& body);

// "data"."log_level" of a log-level reply ("/web/version/log_level").
int logLevelOfReply(const std::string& body);

// The certificate check ("/web/version/cert"): an offered certificate and
// key as PEM texts (Base64-decoded, cut at a zero byte, backslash-n turned
// into line breaks). Nothing here says they are valid.
struct CertificateOffer {
    bool offered = false;
    std::string version;
    std::string certificatePem;
    std::string keyPem;
};
CertificateOffer parseCertificateReply(const std::string& body);

// Every two-character sequence backslash, "n" replaced by a line break.
std::string unescapeNewlines(const std::string& text);
