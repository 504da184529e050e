// Text helpers of the wrapper. Pure functions, any thread.
#pragma once

#include <string>

// True when every byte is a decimal digit; true for the empty text.
bool CheckStringIsNumber(const std::string& text);
// Replaces every occurrence of `from` by `to`, searching again from the
// start after each replacement, so an occurrence that a replacement forms is
// replaced too. `to` must not contain `from` (that would never end); an
// empty `from` leaves the text as it is.
std::string str_replace_all(std::string text, const std::string& from, const std::string& to);
// An event text as the listener receives it: double quotes become
// apostrophes and every CR LF pair is removed.
std::string sanitizeEventText(const std::string& text);
// Padded standard Base64 of length bytes.
std::string base64_encode(const unsigned char* bytes, unsigned int length);
// Decodes standard Base64 up to the first "=" or character outside the
// alphabet (what follows is ignored).
std::string base64_decode(const std::string& encoded);
