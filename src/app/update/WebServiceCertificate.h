// The local web service's certificate and private key as the client keeps
// them: two PEM files and "cerVersion" in the certificate folder (0700, the
// key file 0600), and the hash by which the client notices that the files
// were changed behind its back.
//
// Free functions, no state; any thread (the installation runs on a thread of
// its own).
#pragma once

#include <optional>
#include <string>

namespace web_service_certificate {

struct Files {
    std::string folder;
    std::string certificateName;
    std::string keyName;
    std::string versionName = "cerVersion";

    // <data folder>/.cer with "<web service host>.pem" and ".key".
    static Files defaults();
    std::string certificatePath() const { return folder + "/" + certificateName; }
    std::string keyPath() const { return folder + "/" + keyName; }
};

// Base64 of HMAC-SHA256 over the certificate text followed by the same over
// the key text, each taken up to its first zero byte (88 characters).
std::string hashOf(const std::string& certificateText, const std::string& keyText);
// The hash of the two files; none when either is missing.
std::optional<std::string> hashOfFiles(const Files& files);

// Narrows the folder to 0700 and the key file to 0600 where they are found
// wider (an older installation may have left them readable), with one WARN
// line each, also when the change fails; neither is opened, so a key its
// owner cannot read is narrowed too. A missing folder or key, a symbolic
// link or a file of another user is left as it is. True when nothing is
// left wider.
bool narrowModes(const Files& files);

// Empty when the texts are one PEM certificate and the PEM private key that
// belongs to it; otherwise why not.
std::string checkPair(const std::string& certificatePem, const std::string& keyPem);

// Checks the pair, then replaces the three files, each atomically. Returns
// the hash of the files as written; none (with an ERROR line) when the pair
// is not valid or a file could not be written, and then nothing on disk
// changed except possibly the files before the one that failed.
std::optional<std::string> install(const Files& files, const std::string& certificatePem, const std::string& keyPem,
                                   const std::string& version);

} // namespace web_service_certificate
