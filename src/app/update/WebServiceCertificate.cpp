#include "app/update/WebServiceCertificate.h"

#include "app/files/AtomicFile.h"
#include "app/files/BoundedFile.h"
#include "build_settings.h"
#include "foundation/files/FileUtils.h"
#include "foundation/log/CommonLog.h"
#include "foundation/settings/CAppSetting.h"
#include "foundation/strings/StringUtils.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <memory>

namespace web_service_certificate {

namespace {

// Every second character of the stored material.
std::string hashKey()
{
    const std::string material = build_settings::QEV_CERT_HASH_KEY_MATERIAL;
    std::string key;
    for (std::size_t i = 1; i < material.size(); i += 2) {
        key += material[i];
    }
    return key;
}

std::size_t maxPemFileBytes()
{
    return static_cast<std::size_t>(std::strtoull(build_settings::QEV_PEM_FILE_MAX_BYTES, nullptr, 10));
}

// Up to its first zero byte; empty when missing or larger than any PEM file
// of ours (damaged: its hash then matches nothing, so the certificate is
// asked for again).
std::string textOfFile(const std::string& path)
{
    const bounded_file::Contents contents = bounded_file::read(path, maxPemFileBytes());
    if (contents.status == bounded_file::Status::TooLarge) {
        CommonLog::instance()->log(WARN, "checkCerUpdate", "%s is larger than %zu bytes: damaged, not read",
                                   path.c_str(), maxPemFileBytes());
    }
    return contents.bytes.c_str();
}

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

std::unique_ptr<BIO, BioFree> memoryOf(const std::string& text)
{
    return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// An encrypted key would make OpenSSL ask for a pass phrase on the terminal.
int noPassphrase(char*, int, int, void*)
{
    return -1;
}

} // namespace

Files Files::defaults()
{
    Files files;
    files.folder = CAppSetting::getDataPath() + "/.cer";
    const std::string host = build_settings::QEV_WEB_SERVICE_HOST;
    files.certificateName = host + ".pem";
    files.keyName = host + ".key";
    return files;
}

std::string hashOf(const std::string& certificateText, const std::string& keyText)
{
    const std::string key = hashKey();
    return StringUtils::hash256(certificateText.c_str(), key) + StringUtils::hash256(keyText.c_str(), key);
}

std::optional<std::string> hashOfFiles(const Files& files)
{
    if (!FileUtils::existFile(files.certificatePath()) || !FileUtils::existFile(files.keyPath())) {
        return std::nullopt;
    }
    return hashOf(textOfFile(files.certificatePath()), textOfFile(files.keyPath()));
}

namespace {

// Looked at and changed by its name, without following a link and without
// opening it: a key its owner cannot read (0044) is narrowed too. A link put
// in its place between the two steps makes the change fail rather than reach
// the link's target. Only entries of our own user are changed.
bool narrowMode(const std::string& path, mode_t wanted)
{
    struct stat info {};
    if (::fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (S_ISLNK(info.st_mode)) {
        return false;
    }
    const mode_t mode = info.st_mode & 07777;
    if (info.st_uid != ::geteuid() || (mode & ~wanted) == 0) {
        return true;
    }
    const bool narrowed = ::fchmodat(AT_FDCWD, path.c_str(), wanted, AT_SYMLINK_NOFOLLOW) == 0;
    const int error = errno;
    if (narrowed) {
        CommonLog::instance()->log(WARN, "installWebServiceCertificate", "%s had mode %04o: narrowed to %04o",
                                   path.c_str(), static_cast<unsigned>(mode), static_cast<unsigned>(wanted));
    } else {
        CommonLog::instance()->log(WARN, "installWebServiceCertificate", "%s had mode %04o: cannot narrow to %04o: %s",
                                   path.c_str(), static_cast<unsigned>(mode), static_cast<unsigned>(wanted),
                                   std::strerror(error));
    }
    return narrowed;
}

} // namespace

bool narrowModes(const Files& files)
{
    const bool folder = narrowMode(files.folder, 0700);
    const bool key = narrowMode(files.keyPath(), 0600);
    return folder && key;
}

std::string checkPair(const std::string& certificatePem, const std::string& keyPem)
{
    if (certificatePem.empty() || keyPem.empty()) {
        return "empty certificate or key";
    }
    const auto certificateBio = memoryOf(certificatePem);
    const auto keyBio = memoryOf(keyPem);
    if (!certificateBio || !keyBio) {
        return "out of memory";
    }
    const std::unique_ptr<X509, X509Free> certificate(
        PEM_read_bio_X509(certificateBio.get(), nullptr, noPassphrase, nullptr));
    const std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, noPassphrase, nullptr));
    ERR_clear_error();
    if (!certificate) {
        return "the certificate is not a PEM certificate";
    }
    if (!key) {
        return "the key is not a PEM private key";
    }
    if (X509_check_private_key(certificate.get(), key.get()) != 1) {
        ERR_clear_error();
        return "the key does not belong to the certificate";
    }
    return std::string();
}

std::optional<std::string> install(const Files& files, const std::string& certificatePem, const std::string& keyPem,
                                   const std::string& version)
{
    const std::string problem = checkPair(certificatePem, keyPem);
    if (!problem.empty()) {
        CommonLog::instance()->log(ERROR, "installWebServiceCertificate", "certificate %s not installed: %s",
                                   version.c_str(), problem.c_str());
        return std::nullopt;
    }
    if (!atomic_file::makePrivateFolder(files.folder) ||
        !atomic_file::write(files.folder, files.certificateName, certificatePem, 0644) ||
        !atomic_file::write(files.folder, files.keyName, keyPem, 0600) ||
        !atomic_file::write(files.folder, files.versionName, version, 0644)) {
        return std::nullopt;
    }
    // Read back: the hash must describe the files as they are on disk.
    return hashOfFiles(files);
}

} // namespace web_service_certificate
