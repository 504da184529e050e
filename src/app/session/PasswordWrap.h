// The in-memory wrapping of passwords kept in session records and attempts:
// AES-128-CBC with PKCS#7 padding, in Base64, under a key and IV built at
// run time from two texts of the build. Stateless; any thread.
#pragma once

#include <string>

namespace password_wrap {
// Outer spaces removed first; a blank text is returned unchanged.
std::string encode(const std::string& text);
std::string decode(const std::string& wrapped);
} // namespace password_wrap
