/*
 * Makes self-signed EC P-256 certificates in memory for the tests. make generates a key and builds
 * a certificate valid from now for a year, whose subject and issuer are both the given common
 * name. It signs the certificate with SHA-256 and returns certificate and key as PEM. encryptedKey
 * rewrites a PEM key as enciphered PKCS#8.
 */
#pragma once

// Self-signed certificates and their keys as PEM texts, made with OpenSSL for
// the certificate tests (EC P-256: quick to make).

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

struct TestCertificate {
    std::string certificatePem;
    std::string keyPem;
};

namespace test_certificates {

// Takes ownership: the BIO is freed once its contents are copied, so each caller hands over a new
// one.
inline std::string readBio(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

inline TestCertificate make(const char* commonName)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    // The field is zero-based: 2 stands for an X.509 version 3 certificate.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600L * 24 * 365);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // The issuer equals the subject and the key signs its own certificate, which makes it
    // self-signed.
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());

    TestCertificate made;
    BIO* certificateBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certificateBio, certificate);
    made.certificatePem = readBio(certificateBio);
    BIO* keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    made.keyPem = readBio(keyBio);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return made;
}

// The key in PEM, enciphered under a pass phrase.
inline std::string encryptedKey(const std::string& keyPem)
{
    BIO* in = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    BIO* out = BIO_new(BIO_s_mem());
    char phrase[] = "secret";
    // The length argument must match the phrase's bytes, six here.
    PEM_write_bio_PKCS8PrivateKey(out, key, EVP_aes_128_cbc(), phrase, 6, nullptr, nullptr);
    EVP_PKEY_free(key);
    return readBio(out);
}

} // namespace test_certificates
