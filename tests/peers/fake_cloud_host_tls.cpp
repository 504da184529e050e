/*
 * Makes a throwaway self-signed TLS identity in memory. A 2048-bit RSA key is generated, and a
 * certificate is built and signed with that same key. Both are written as PEM into memory BIOs,
 * and their text is copied into the TlsIdentity. Nothing touches disk, and each call generates a
 * new key.
 */
#include "peers/fake_cloud_host_tls.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace fakehost {
namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Copies the BIO's buffered bytes into a string. The pointer BIO_get_mem_data gives belongs to the
// BIO, so the copy must be made before the Bio frees it. An empty or failed BIO gives an empty
// string.
std::string bioText(BIO* bio)
{
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

} // namespace

bool makeSelfSignedIdentity(const std::string& commonName, TlsIdentity& out)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) {
        return false;
    }
    // The version field counts from zero, so 2 selects an X.509 v3 certificate.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from an hour ago to a day ahead, so a client whose clock is a little behind the host's
    // still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    // Issuer equal to subject makes the certificate self-signed; X509_sign below signs it with the
    // certificate's own key.
    X509_set_issuer_name(cert.get(), name);
    if (!X509_sign(cert.get(), key.get(), EVP_sha256())) {
        return false;
    }

    Bio certBio(BIO_new(BIO_s_mem()), BIO_free);
    Bio keyBio(BIO_new(BIO_s_mem()), BIO_free);
    // The key is written unencrypted, with no cipher and no passphrase, in the traditional form
    // rather than PKCS#8.
    if (!certBio || !keyBio || !PEM_write_bio_X509(certBio.get(), cert.get()) ||
        !PEM_write_bio_PrivateKey_traditional(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
        return false;
    }
    out.certificatePem = bioText(certBio.get());
    out.privateKeyPem = bioText(keyBio.get());
    // Also false when either PEM came out empty, so callers only need this one result.
    return !out.certificatePem.empty() && !out.privateKeyPem.empty();
}

} // namespace fakehost
