#pragma once

class NumberUtils {
public:
    // The leading decimal number of a zero-terminated text by atoi's rules
    // (white space, optional sign, digits); 0 when there is none or text is
    // null. Values beyond the int range are clamped to INT_MIN / INT_MAX.
    static int string2Int(const char* text);
    // A hex digit's value: codes up to 64 give code - 48, others code - 55.
    static int asciiToRand10(char c);
};
