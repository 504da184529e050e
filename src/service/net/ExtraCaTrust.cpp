/*
 * Hooks an OpenSSL context callback into a libcurl handle so that the certificates in a PEM file
 * are loaded into the context's store, alongside the CAs already there.
 */
#include "service/net/ExtraCaTrust.h"

#include "foundation/log/CommonLog.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// libcurl calls this after it has loaded the system's CA store.
CURLcode addExtraCa(CURL*, void* sslContext, void* pemPath)
{
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    const char* path = static_cast<const char*>(pemPath);
    if (!store || X509_STORE_load_file(store, path) != 1) {
        CommonLog::instance()->log(ERROR, "trustExtraCaFile", "extra CA file unusable: %s", path);
        // This error fails the whole transfer rather than letting it proceed without the extra
        // CAs.
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

} // namespace

void trustExtraCaFile(CURL* curl, const std::string& pemPath)
{
    if (pemPath.empty()) {
        return;
    }
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &addExtraCa);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, const_cast<char*>(pemPath.c_str()));
}
