/*
 * Implements the service side of the request envelope using OpenSSL and Qt only. deriveKey builds
 * the 16-character AES key from the secret and the state through interleave, MD5 and Base64.
 * encipher and decipher run AES-128-CBC through runCipher and wrap the result in Base64. sign
 * hashes the request fields. percentDecode reads percent-encoded text and reports any bytes that
 * were not encoded.
 */
#include "fake_service/FakeEnvelope.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

#include <memory>

namespace fake_envelope {

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Fails unless the key and the IV are 16 bytes each. The buffer has 32 spare bytes because padding
// can add up to one 16-byte block. On any failure, out is left untouched.
bool runCipher(bool encrypt, const QByteArray& in, const QByteArray& key, const QByteArray& iv, QByteArray* out)
{
    if (key.size() != 16 || iv.size() != 16) {
        return false;
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) {
        return false;
    }
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1) {
        return false;
    }
    QByteArray buffer(in.size() + 32, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(buffer.data());
    int written = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), dst, &written, reinterpret_cast<const unsigned char*>(in.constData()), in.size()) !=
        1) {
        return false;
    }
    if (EVP_CipherFinal_ex(ctx.get(), dst + written, &tail) != 1) {
        return false;
    }
    buffer.resize(written + tail);
    *out = buffer;
    return true;
}

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace

QByteArray interleave(const QByteArray& text)
{
    // For "abcde", half is 2 and offset is 3, so the pairs (a,d) and (b,e) give "adbe" and c is
    // dropped. For "abcd", offset is 2 and the result is "acbd".
    const int half = text.size() / 2;
    const int offset = text.size() % 2 == 0 ? half : half + 1;
    QByteArray out;
    for (int i = 0; i < half; ++i) {
        out.append(text[i]);
        out.append(text[i + offset]);
    }
    return out;
}

QByteArray deriveKey(const QByteArray& secret, const QByteArray& state)
{
    const QByteArray t1 = interleave(secret + state);
    // The upper-case 32-character MD5 hex becomes 44 characters of Base64 before it is interleaved
    // with the state.
    const QByteArray t2 = QCryptographicHash::hash(t1, QCryptographicHash::Md5).toHex().toUpper().toBase64();
    const QByteArray t3 = interleave(state + t2);
    // Only the first 16 lower-cased Base64 characters are kept, which gives the 16-byte AES-128
    // key that runCipher requires.
    return t3.toBase64().toLower().left(16);
}

QByteArray sign(const QByteArray& timestamp, const QByteArray& appId, const QByteArray& secret, const QByteArray& state)
{
    // toHex yields 32 characters of lower-case hex.
    return QCryptographicHash::hash(timestamp + appId + secret + state, QCryptographicHash::Md5).toHex();
}

QByteArray encipher(const QByteArray& plain, const QByteArray& key, const QByteArray& iv)
{
    QByteArray cipher;
    if (!runCipher(true, plain, key, iv, &cipher)) {
        // An empty result signals failure, since a successful encryption always has at least one
        // padding block.
        return {};
    }
    return cipher.toBase64();
}

bool decipher(const QByteArray& base64, const QByteArray& key, const QByteArray& iv, QByteArray* plain)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    // Decoding is strict: any invalid Base64 character fails, and an empty ciphertext is refused
    // before AES runs.
    if (!decoded || decoded.decoded.isEmpty()) {
        return false;
    }
    return runCipher(false, *decoded, key, iv, plain);
}

QByteArray percentDecode(const QByteArray& text, bool* ok)
{
    *ok = true;
    QByteArray out;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Takes %XX only when both following characters exist and are hex digits, so "%4a" gives
        // 'J'. A lone "%" or "%zz" falls to the reserved branch and clears ok.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.append(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else if (isUnreserved(c)) {
            out.append(c);
        } else {
            // A raw reserved byte means the client skipped the encoding.
            *ok = false;
            // The byte is still copied as it stands, and decoding goes on; only ok records the
            // problem.
            out.append(c);
        }
    }
    return out;
}

} // namespace fake_envelope
