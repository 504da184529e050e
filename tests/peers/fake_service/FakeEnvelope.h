#pragma once

#include <QByteArray>

// The service's side of the request envelope, written independently of the
// client's helpers (OpenSSL EVP and Qt's hashes only), so that a client and
// a fake that agree prove the wire format rather than one shared mistake.
namespace fake_envelope {

// Takes the characters of both halves in turn; the middle character of an
// odd-length text is dropped.
QByteArray interleave(const QByteArray& text);

// The per-request AES key, 16 ASCII characters, from the secret and state.
QByteArray deriveKey(const QByteArray& secret, const QByteArray& state);

// Lower-case hex MD5 of timestamp + app id + secret + state.
QByteArray sign(const QByteArray& timestamp, const QByteArray& appId, const QByteArray& secret,
                const QByteArray& state);

// Standard Base64 of AES-128-CBC/PKCS#7 of plain, under key with the state as IV.
QByteArray encipher(const QByteArray& plain, const QByteArray& key, const QByteArray& iv);

// The inverse of encipher; false when the Base64, the length or the padding
// is wrong (a strict decoder: the fake must notice a client's mistakes).
bool decipher(const QByteArray& base64, const QByteArray& key, const QByteArray& iv, QByteArray* plain);

// RFC 3986 unreserved characters stay, every other byte becomes %XX.
QByteArray percentDecode(const QByteArray& text, bool* ok);

} // namespace fake_envelope
