#pragma once

#include <cstdint>
#include <vector>

// Converts the zero-terminated UTF-16 text into buffer as zero-terminated
// UTF-8, growing the buffer when it is too small for the result. A high
// surrogate followed by a low one gives the four bytes of their code point;
// any other unit, a lone surrogate included, is encoded on its own (one to
// three bytes). Returns 0, or 2 (out of memory) when the buffer cannot grow;
// a null text gives an empty text. Pure; any thread.
int Utf16_To_Char(std::vector<char>& buffer, const uint16_t* text);
