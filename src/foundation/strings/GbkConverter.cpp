#include "foundation/strings/GbkConverter.h"

#include <iconv.h>

#include <vector>

namespace gbk {

bool toUtf8(const char* in, char* out, std::size_t len)
{
    if (in == nullptr || out == nullptr) {
        return false;
    }
    iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    // iconv does not write through its input pointer; the cast only fits its prototype.
    char* inPtr = const_cast<char*>(in);
    std::size_t inLeft = len;
    char* outPtr = out;
    std::size_t outLeft = 4 * len;
    const std::size_t result = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(converter);
    return result == 0;
}

std::string toUtf8String(const char* in, std::size_t len)
{
    // One spare zero byte, so the result always ends however far iconv got.
    std::vector<char> buffer(4 * len + 1, '\0');
    toUtf8(in, buffer.data(), len);
    return std::string(buffer.data());
}

} // namespace gbk
