#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

// The Qt-typed helpers: HMAC, Base64 decoding to bytes, GBK to QString.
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
};
