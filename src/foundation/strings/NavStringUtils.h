#pragma once

#include <cstddef>
#include <string>

// Hashes, UUIDs, the program's one cipher form and text encodings, on
// std::string values holding UTF-8 bytes. Stateless; any thread.
class NavStringUtils {
public:
    // 64 lower-case hex digits of SHA-256 over the bytes up to the first zero byte.
    static std::string sha256(const std::string& text);
    // 32 lower-case hex digits of MD5 over the bytes up to the first zero byte.
    static std::string md5(const std::string& text);
    // A new random (version 4) UUID as 32 lower-case hex digits, no braces or dashes.
    static std::string getUUid();

    // Base64 of AES-128-CBC with PKCS#7 padding. Arguments are taken up to their
    // first zero byte; an IV other than 16 bytes gives an empty text. A key of
    // another length is cut or zero-filled to 16 bytes.
    static std::string aesCBCPKCS5PADDINGEncode(const std::string& plain, const std::string& key,
                                                const std::string& iv);
    static std::string aesCBCPKCS5PADDINGEncode2Byte(const std::string& plain, const std::string& key,
                                                     const std::string& iv);
    // Inverse of the above. The padding is removed leniently (a last byte of
    // 1..16 removes that many bytes, anything else removes nothing) and the
    // result ends at its first zero byte, so a wrong key gives garbled text,
    // never an error. Empty on a bad IV or an empty or partial-block cipher text.
    static std::string aesCBCPKCS5PADDINGDecode(const std::string& base64Cipher, const std::string& key,
                                                const std::string& iv);

    // Standard Base64 (padded) of the text read as UTF-8 (invalid sequences become U+FFFD).
    static std::string base64QString(const std::string& text);
    // Percent-encoding of the UTF-8 bytes: all but A-Z a-z 0-9 - . _ ~, upper-case hex.
    static std::string urlEncode(const std::string& text);

    // Converts len GBK bytes into out, which must have room for 4 * len bytes.
    // True only when the whole input converted; what converted before a bad or
    // cut sequence stays in out.
    static bool gbk2utf8(const char* in, char* out, std::size_t len);
    // The UTF-8 form of len GBK bytes: the converted prefix when conversion stops early.
    static std::string gbk2Utf8String(const char* in, std::size_t len);
};
