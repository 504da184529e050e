#include "foundation/strings/NumberUtils.h"

#include <climits>
#include <cstdlib>

int NumberUtils::string2Int(const char* text)
{
    if (text == nullptr) {
        return 0;
    }
    // strtol follows atoi's rules but, unlike atoi, has a defined result on
    // overflow; long is wider than int here, so a second clamp is needed too.
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

int NumberUtils::asciiToRand10(char c)
{
    return c <= 64 ? c - 48 : c - 55;
}
