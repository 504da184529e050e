#pragma once

#include <QByteArray>

// A throw-away certificate for 127.0.0.1, made when a TLS fake starts, so
// that no private key is ever committed. It is its own issuer: trusting the
// certificate file trusts exactly this server.
struct FakeSelfSignedCert {
    QByteArray certificatePem;
    QByteArray privateKeyPem;

    // Empty members when OpenSSL fails.
    static FakeSelfSignedCert generate();
};
