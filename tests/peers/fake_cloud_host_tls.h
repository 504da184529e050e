// A fresh self-signed certificate and RSA key (PEM) for the fake cloud
// host's TLS, made at start-up so no key is ever stored with the tests.
#pragma once

#include <string>

namespace fakehost {

struct TlsIdentity {
    std::string certificatePem;
    std::string privateKeyPem;
};

// False when OpenSSL could not make them.
bool makeSelfSignedIdentity(const std::string& commonName, TlsIdentity& out);

} // namespace fakehost
