/*
 * The reference conversion of one NSCodec row, one column at a time; the vector kernels must match
 * it and hand it their leftover columns.
 */
#include <algorithm>

#include "engine/rdp/pixels/NscRowKernels.h"

namespace rdp {
namespace {

uint8_t clampToByte(int v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

} // namespace

void convertNscRowScalar(const NscRowPlanes& row, bool subsampled, int shift, uint32_t columns, uint8_t* out)
{
    for (uint32_t x = 0; x < columns; ++x) {
        const uint32_t c = subsampled ? x >> 1 : x;
        const int y = row.luma[x];
        // The loss shift drops the chroma's top bits; what is left is signed.
        const int coValue = static_cast<int8_t>(static_cast<uint8_t>(row.co[c] << shift));
        const int cgValue = static_cast<int8_t>(static_cast<uint8_t>(row.cg[c] << shift));
        // With shift 1, a chroma byte of 0x90 becomes 0x20, which is +32; with shift 0 it stays
        // 0x90, which is read as -112.
        out[4 * x] = clampToByte(y - coValue - cgValue);
        out[4 * x + 1] = clampToByte(y + cgValue);
        out[4 * x + 2] = clampToByte(y + coValue - cgValue);
        out[4 * x + 3] = row.alpha[x];
    }
}

} // namespace rdp
