/*
 * Wraps one-shot AES-128-CBC through an OpenSSL EVP context. encrypt and decryptRaw check their
 * input sizes and then share run, which sets up the cipher, feeds the whole input in one update
 * and finishes. OpenSSL adds the padding when enciphering, but padding is switched off when
 * deciphering, so removeLenientPadding is a separate step that the caller applies.
 */
#include "foundation/strings/AesCbc.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

namespace aes_cbc {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// EVP reads exactly 16 key bytes whatever we pass, so a shorter key must
// not reach it as is: it is copied into a zero-filled buffer of full size.
std::array<unsigned char, kKeySize> fullSizeKey(const std::string& key)
{
    std::array<unsigned char, kKeySize> out{};
    for (std::size_t i = 0; i < key.size() && i < kKeySize; ++i) {
        out[i] = static_cast<unsigned char>(key[i]);
    }
    return out;
}

const unsigned char* bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string run(bool encrypting, const std::string& input, const std::string& key, const std::string& iv)
{
    if (iv.size() != kIvSize) {
        return {};
    }
    // The unique_ptr frees the context on every early return below.
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) {
        return {};
    }
    const auto keyBytes = fullSizeKey(key);
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, keyBytes.data(), bytes(iv), encrypting ? 1 : 0) != 1) {
        return {};
    }
    if (!encrypting) {
        // With padding off, the final step checks nothing and the pad bytes stay in the output for
        // removeLenientPadding.
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    }

    // One extra block holds the padding added on encryption: 20 input bytes give 32 output bytes,
    // within the 36 reserved, and an empty plain text gives one pad block of 16 bytes.
    std::string out(input.size() + kBlockSize, '\0');
    int written = 0;
    int finalWritten = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), outBytes, &written, bytes(input), static_cast<int>(input.size())) != 1) {
        return {};
    }
    if (EVP_CipherFinal_ex(ctx.get(), outBytes + written, &finalWritten) != 1) {
        return {};
    }
    // Cut down to what OpenSSL actually wrote.
    out.resize(static_cast<std::size_t>(written + finalWritten));
    return out;
}

} // namespace

std::string encrypt(const std::string& plain, const std::string& key, const std::string& iv)
{
    return run(true, plain, key, iv);
}

std::string decryptRaw(const std::string& cipher, const std::string& key, const std::string& iv)
{
    if (cipher.empty() || cipher.size() % kBlockSize != 0) {
        return {};
    }
    return run(false, cipher, key, iv);
}

std::string removeLenientPadding(std::string plain)
{
    if (plain.empty()) {
        return plain;
    }
    const auto n = static_cast<unsigned char>(plain.back());
    // Example: "abc" followed by thirteen 0x0D bytes gives n = 13 and leaves "abc"; a last byte of
    // 0 or above 16 leaves the text as it is.
    if (n >= 1 && n <= kBlockSize && n <= plain.size()) {
        plain.resize(plain.size() - n);
    }
    return plain;
}

} // namespace aes_cbc
