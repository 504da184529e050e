#pragma once

#include <cstddef>
#include <string>

// GBK to UTF-8 through the C library's iconv, which carries a GBK table.
namespace gbk {

// Converts len bytes of in into out (room for 4 * len bytes). True only when
// the whole input converted; the part before a bad or cut sequence stays in out.
bool toUtf8(const char* in, char* out, std::size_t len);

// The UTF-8 text of len GBK bytes, or the converted prefix when it stops early.
std::string toUtf8String(const char* in, std::size_t len);

} // namespace gbk
