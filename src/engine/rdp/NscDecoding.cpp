#include "engine/rdp/NscDecoding.h"

#include "engine/rdp/NscLiteralScan.h"
#include "engine/relay/RawBlock.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace rdp {
namespace {

// Four plane byte counts, the colour loss level, the subsampling flag and
// two reserved bytes.
constexpr size_t kHeaderBytes = 20;
constexpr int kPlanes = 4;
// An RLE plane ends with its last four bytes as they are.
constexpr uint32_t kRawTail = 4;
// Short runs and stretches of literals (most of a busy picture's) are
// written as one 16-byte block where the request has room for it: the bytes
// past them are written again by the tokens that follow.
constexpr uint32_t kShortWrite = 16;

// One plane of the message, handed out in order. A plane the message sends
// no bytes for is all 0xFF; one sent in at least its own size is raw; a
// shorter one is run-length coded: a byte repeated right after itself
// starts a run, whose length follows (one byte plus 2, or 0xFF and four
// bytes), every other byte stands for itself, and the last four bytes are
// raw.
class PlaneReader {
public:
    PlaneReader(const uint8_t* bytes, uint32_t sentBytes, uint32_t planeBytes)
        : in_(bytes), end_(bytes + sentBytes), left_(planeBytes), kind_(sentBytes == 0            ? Kind::Absent
                                                                        : sentBytes >= planeBytes ? Kind::Raw
                                                                                                  : Kind::RunLength)
    {}

    // The plane's next n bytes into out; false past its end or when its
    // coding is broken.
    bool next(uint8_t* out, uint32_t n)
    {
        if (n > left_) {
            return false;
        }
        switch (kind_) {
        case Kind::Absent:
            std::memset(out, 0xFF, n);
            left_ -= n;
            return true;
        case Kind::Raw:
            std::memcpy(out, in_, n);
            in_ += n;
            left_ -= n;
            return true;
        case Kind::RunLength:
            return nextCoded(out, n);
        }
        return false;
    }

private:
    enum class Kind { Absent, Raw, RunLength };

    bool nextCoded(uint8_t* out, uint32_t n)
    {
        while (n > 0) {
            if (runLeft_ > 0) {
                const uint32_t take = std::min(runLeft_, n);
                if (take <= kShortWrite && n >= kShortWrite) {
                    std::memset(out, runValue_, kShortWrite);
                } else {
                    std::memset(out, runValue_, take);
                }
                out += take;
                n -= take;
                runLeft_ -= take;
                left_ -= take;
                continue;
            }
            if (left_ <= kRawTail) {
                // Only the raw tail is left: the rest of the plane as it is.
                if (static_cast<size_t>(end_ - in_) < left_) {
                    return false;
                }
                kind_ = Kind::Raw;
                return next(out, n);
            }
            if (in_ == end_) {
                return false;
            }
            // The literals up to the next run, the plane's last byte before
            // its raw tail or the message's last byte, at once.
            const size_t literals = literalBytes(
                in_, std::min({size_t{n}, size_t{left_ - kRawTail - 1}, static_cast<size_t>(end_ - in_) - 1}));
            if (literals > 0) {
                if (literals <= kShortWrite && n >= kShortWrite && end_ - in_ >= kShortWrite) {
                    std::memcpy(out, in_, kShortWrite);
                } else {
                    std::memcpy(out, in_, literals);
                }
                in_ += literals;
                out += literals;
                n -= static_cast<uint32_t>(literals);
                left_ -= static_cast<uint32_t>(literals);
                continue;
            }
            const uint8_t value = *in_++;
            uint32_t length = 1;
            if (left_ > kRawTail + 1 && in_ != end_ && *in_ == value) {
                ++in_;
                if (!readRunLength(length)) {
                    return false;
                }
            }
            // A run never reaches into the raw tail.
            if (length > left_ - kRawTail) {
                return false;
            }
            runValue_ = value;
            runLeft_ = length;
        }
        return true;
    }

    bool readRunLength(uint32_t& length)
    {
        if (in_ == end_) {
            return false;
        }
        if (*in_ < 0xFF) {
            length = static_cast<uint32_t>(*in_++) + 2;
            return true;
        }
        if (end_ - in_ < 5) {
            return false;
        }
        length = get_le32(in_ + 1);
        in_ += 5;
        return true;
    }

    const uint8_t* in_;
    const uint8_t* end_;
    uint32_t left_; // bytes of the plane not handed out yet
    Kind kind_;
    uint8_t runValue_ = 0;
    uint32_t runLeft_ = 0;
};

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
    std::vector<PlaneReader> planes;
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
