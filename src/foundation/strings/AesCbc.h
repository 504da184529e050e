#pragma once

#include <string>

// AES-128-CBC on raw bytes through OpenSSL's EVP interface. The stored files
// and the service protocol both use this exact form (PKCS#7 padding, no
// integrity check), so it must not change.
namespace aes_cbc {

constexpr std::size_t kKeySize = 16;
constexpr std::size_t kIvSize = 16;
constexpr std::size_t kBlockSize = 16;

// Enciphers with PKCS#7 padding. iv must hold exactly kIvSize bytes; key is
// cut or zero-filled to kKeySize bytes. Empty result on any failure.
std::string encrypt(const std::string& plain, const std::string& key, const std::string& iv);

// Deciphers whole blocks without checking the padding; the caller removes it.
// Empty result when iv is not kIvSize bytes or cipher is not whole blocks.
std::string decryptRaw(const std::string& cipher, const std::string& key, const std::string& iv);

// Lenient PKCS#7 removal: a last byte n of 1..16 drops n bytes (never more
// than there are), any other value drops nothing. The pad bytes are not checked.
std::string removeLenientPadding(std::string plain);

} // namespace aes_cbc
