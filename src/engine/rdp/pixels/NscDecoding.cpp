#include "engine/rdp/pixels/NscDecoding.h"

#include "engine/core/LittleEndian.h"
#include "engine/rdp/pixels/NscPlaneReader.h"

#include <memory>
#include <new>
#include <vector>

namespace rdp {
namespace {

// Four plane byte counts, the colour loss level, the subsampling flag and
// two reserved bytes.
constexpr size_t kHeaderBytes = 20;
constexpr int kPlanes = 4;

} // namespace

bool decodeNscBitmap(const uint8_t* data, size_t length, uint32_t width, uint32_t height, const NscTarget& target,
                     NscRowKernel convertRow)
{
    if (data == nullptr || length < kHeaderBytes || target.width > width || target.height > height ||
        (target.pixels == nullptr && target.width > 0 && target.height > 0)) {
        return false;
    }
    uint32_t sent[kPlanes];
    uint64_t sentTotal = 0;
    for (int i = 0; i < kPlanes; ++i) {
        sent[i] = get_le32(data + 4 * i);
        sentTotal += sent[i];
    }
    const int colourLoss = data[16];
    const bool subsampled = data[17] != 0;
    if (colourLoss < 1 || colourLoss > 7 || sentTotal > length - kHeaderBytes) {
        return false;
    }
    if (width == 0 || height == 0) {
        return true;
    }

    // Subsampled luma rows are padded to 8 columns, and the chroma planes
    // hold a byte for every 2 x 2 block of the padded size.
    const uint32_t paddedWidth = (width + 7) / 8 * 8;
    const uint32_t lumaRow = subsampled ? paddedWidth : width;
    const uint32_t chromaRow = subsampled ? paddedWidth / 2 : width;
    const uint32_t chromaRows = subsampled ? (height + 1) / 2 : height;
    const uint64_t planeBytes[kPlanes] = {uint64_t{lumaRow} * height, uint64_t{chromaRow} * chromaRows,
                                          uint64_t{chromaRow} * chromaRows, uint64_t{width} * height};
    if (planeBytes[0] > UINT32_MAX) {
        return false;
    }

    const uint8_t* planeStart = data + kHeaderBytes;
    std::vector<NscPlaneReader> planes;
    planes.reserve(kPlanes);
    for (int i = 0; i < kPlanes; ++i) {
        planes.emplace_back(planeStart, sent[i], static_cast<uint32_t>(planeBytes[i]));
        planeStart += sent[i];
    }

    // A few hundred KiB at the protocol's 16-bit widths; not cleared: every
    // plane writes its row before the row is converted.
    const std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[size_t{lumaRow} + 2 * size_t{chromaRow} + width]);
    if (!rows) {
        return false;
    }
    uint8_t* luma = rows.get();
    uint8_t* co = luma + lumaRow;
    uint8_t* cg = co + chromaRow;
    uint8_t* alpha = cg + chromaRow;
    for (uint32_t y = 0; y < height; ++y) {
        if (!planes[0].next(luma, lumaRow)) {
            return false;
        }
        if ((!subsampled || y % 2 == 0) && (!planes[1].next(co, chromaRow) || !planes[2].next(cg, chromaRow))) {
            return false;
        }
        if (!planes[3].next(alpha, width)) {
            return false;
        }
        // The first row of the message is the bitmap's bottom one.
        const uint32_t row = height - 1 - y;
        if (row < target.height) {
            convertRow(NscRowPlanes{luma, co, cg, alpha}, subsampled, colourLoss - 1, target.width,
                       target.pixels + size_t{row} * target.stride);
        }
    }
    return true;
}

} // namespace rdp
