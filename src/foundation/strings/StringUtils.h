#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>
#include <vector>

// The Qt-typed helpers: HMAC, Base64 decoding to bytes, GBK to QString, the
// QString forms of the hashes and the cipher, and a table-driven Base64.
// Stateless; any thread.
class StringUtils {
public:
    // Standard Base64 (44 characters) of HMAC-SHA256 of data (up to its first
    // zero byte) under key (up to its first zero byte).
    static std::string hash256(const char* data, const std::string& key);
    // Standard Base64 decoding of a zero-terminated text. Characters outside the
    // alphabet, "=" included, are skipped, so this never fails.
    static std::vector<unsigned char> decodeBase64(const char* base64);

    static bool gbk2utf8(const char* in, char* out, std::size_t len);
    static QString gbk2Utf8String(const char* in, std::size_t len);

    // 32 lower-case hex digits of MD5 over the text's Latin-1 bytes.
    static QString md5(const QString& text);
    // A new random (version 4) UUID as 32 lower-case hex digits.
    static QString getUUid();
    // The cipher of NavStringUtils on the texts' UTF-8 bytes (the local 8-bit
    // form of the platforms in use), each taken up to its first zero byte:
    // Base64 text, or the same as bytes; empty when the IV is not 16 bytes.
    static QString aesCBCPKCS5PADDINGEncode(const QString& plain, const QString& key, const QString& iv);
    static QByteArray aesCBCPKCS5PADDINGEncode2Byte(const QString& plain, const QString& key, const QString& iv);
    // The deciphered text read as UTF-8; empty as NavStringUtils' decoder is.
    static QString aesCBCPKCS5PADDINGDecode(const QString& base64Cipher, const QString& key, const QString& iv);

    // The 64 characters of the standard Base64 alphabet, in order.
    static const std::string base64_chars;
    // True for the letters, the digits, "+" and "/".
    static bool is_base64(unsigned char c);
    // Padded standard Base64 of length bytes.
    static std::string base64(const unsigned char* bytes, unsigned int length);
    // Padded standard Base64 of the text's UTF-8 bytes.
    static QString base64QString(const QString& text);
    // Decodes up to the first "=" or the first character outside the
    // alphabet; whatever follows is ignored, and an incomplete last group
    // gives the whole bytes it holds.
    static std::string base64_decode(const std::string& encoded);
    // The UTF-16 code of a Latin-1 character (0 to 255).
    static unsigned short unicodeChar(char c);
};
