/*
 * Tells, without decoding, whether a message's fourth plane, its alpha, is all 0xFF: the plane
 * sizes come from the header, the alpha bytes follow the other three planes, and they are checked
 * as raw bytes or by walking their run-length tokens.
 */
#include "engine/rdp/NscOpacity.h"

#include "engine/core/LittleEndian.h"

#include <algorithm>

namespace rdp {
namespace {

constexpr size_t kHeaderBytes = 20;
constexpr uint64_t kRawTail = 4;

bool allOpaque(const uint8_t* bytes, uint64_t n)
{
    return std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0xFF; });
}

// Walks the run-length tokens as the decoder does: every value byte and the
// tail must be 0xFF, run lengths only decide where the next token starts.
bool codedPlaneIsOpaque(const uint8_t* in, const uint8_t* end, uint64_t left)
{
    // Example: FF FF 03 is one 0xFF run of 3 + 2 = 5 bytes; FF FF FF followed by four length bytes
    // gives a longer run.
    while (left > kRawTail) {
        if (in == end || *in != 0xFF) {
            return false;
        }
        const uint8_t value = *in++;
        uint64_t run = 1;
        if (left > kRawTail + 1 && in != end && *in == value) {
            ++in;
            if (in == end) {
                return false;
            }
            if (*in < 0xFF) {
                run = uint64_t{*in++} + 2;
            } else {
                if (end - in < 5) {
                    return false;
                }
                run = get_le32(in + 1);
                in += 5;
            }
        }
        if (run > left - kRawTail) {
            return false;
        }
        left -= run;
    }
    // What is left, the four-byte tail (or the whole plane when it is that small), must be present
    // and all 0xFF.
    return static_cast<uint64_t>(end - in) >= left && allOpaque(in, left);
}

} // namespace

bool nscAlphaIsOpaque(const uint8_t* message, size_t length, uint32_t width, uint32_t height)
{
    if (message == nullptr || length < kHeaderBytes) {
        return false;
    }
    uint64_t before = 0;
    for (int i = 0; i < 3; ++i) {
        before += get_le32(message + 4 * i);
    }
    const uint64_t sent = get_le32(message + 12);
    // The sum is kept in 64 bits so that four 32-bit sizes cannot wrap; length is at least 20
    // here, so the subtraction cannot wrap either.
    if (before + sent > length - kHeaderBytes) {
        return false;
    }
    const uint64_t planeBytes = uint64_t{width} * height;
    const uint8_t* plane = message + kHeaderBytes + before;
    if (sent == 0) {
        return true;
    }
    if (sent >= planeBytes) {
        return allOpaque(plane, planeBytes);
    }
    return codedPlaneIsOpaque(plane, plane + sent, planeBytes);
}

} // namespace rdp
