// libFuzzer target over the NSCodec decoder: the first four bytes choose the
// bitmap's size and the part of it drawn, the rest is the message. Each
// message is decoded with the fastest row conversion and with the scalar
// one into guarded frames; they must agree on the answer and on every byte,
// and neither may write outside the part drawn.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/rdp/pixels/NscDecoding.h"
#include "engine/rdp/pixels/NscRowKernels.h"

namespace {

constexpr uint8_t kUntouched = 0x5A;

struct Frame {
    std::vector<uint8_t> bytes;
    bool ok = false;
};

Frame decode(const uint8_t* message, size_t length, uint32_t w, uint32_t h, uint32_t columns, uint32_t rows,
             rdp::NscRowKernel kernel)
{
    const size_t stride = size_t{w} * 4 + 8;
    Frame f;
    f.bytes.assign(stride * h, kUntouched);
    f.ok = rdp::decodeNscBitmap(message, length, w, h, rdp::NscTarget{f.bytes.data(), stride, columns, rows}, kernel);
    for (uint32_t y = 0; y < h; ++y) {
        for (size_t b = 0; b < stride; ++b) {
            if ((y >= rows || b >= size_t{columns} * 4) && f.bytes[y * stride + b] != kUntouched) {
                __builtin_trap();
            }
        }
    }
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) {
        return 0;
    }
    const uint32_t w = 1 + data[0] % 96, h = 1 + data[1] % 16;
    const uint32_t columns = w - data[2] % w, rows = h - data[3] % h;
    const Frame fast = decode(data + 4, size - 4, w, h, columns, rows, rdp::fastestNscRowKernel());
    const Frame scalar = decode(data + 4, size - 4, w, h, columns, rows, rdp::convertNscRowScalar);
    if (fast.ok != scalar.ok || fast.bytes != scalar.bytes) {
        __builtin_trap();
    }
    return 0;
}
