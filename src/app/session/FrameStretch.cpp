#include "app/session/FrameStretch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One output pixel's two neighbours on an axis (indices into the source
// part) and the second one's weight in 1/256.
struct Tap {
    int first = 0;
    int second = 0;
    uint32_t weight = 0;
};

Tap tapFor(int windowPixel, double scale, int frameSize, int sourceFirst, int sourceCount)
{
    const double at = (windowPixel + 0.5) / scale - 0.5;
    int first = static_cast<int>(std::floor(at));
    uint32_t weight = static_cast<uint32_t>((at - first) * 256.0) & 0xff;
    if (first < 0) {
        first = 0;
        weight = 0;
    } else if (first >= frameSize - 1) {
        first = frameSize - 1;
        weight = 0;
    }
    const auto inSource = [&](int pixel) { return std::clamp(pixel - sourceFirst, 0, sourceCount - 1); };
    return {inSource(first), inSource(weight == 0 ? first : first + 1), weight};
}

std::vector<Tap> tapsFor(int windowFirst, int count, double scale, int frameSize, int sourceFirst, int sourceCount)
{
    std::vector<Tap> taps(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        taps[static_cast<size_t>(i)] = tapFor(windowFirst + i, scale, frameSize, sourceFirst, sourceCount);
    }
    return taps;
}

// a and b mixed, b weighing weight/256; two channels at a time, each in a
// 16-bit lane that cannot overflow into the next.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t weight)
{
    const uint32_t keep = 256 - weight;
    const uint32_t redBlue = (((a & 0x00ff00ffu) * keep + (b & 0x00ff00ffu) * weight) >> 8) & 0x00ff00ffu;
    const uint32_t alphaGreen = (((a >> 8) & 0x00ff00ffu) * keep + ((b >> 8) & 0x00ff00ffu) * weight) & 0xff00ff00u;
    return redBlue | alphaGreen;
}

// Byte by byte in 16-bit arithmetic, which the compiler turns into vector
// multiplies (the 32-bit ones of mix are not in every x86-64's base set).
void mixRows(const uint32_t* top, const uint32_t* bottom, uint32_t weight, int count, uint32_t* out)
{
    const auto* upper = reinterpret_cast<const uint8_t*>(top);
    const auto* lower = reinterpret_cast<const uint8_t*>(bottom);
    auto* mixed = reinterpret_cast<uint8_t*>(out);
    const auto second = static_cast<uint16_t>(weight);
    const auto first = static_cast<uint16_t>(256 - weight);
    const size_t bytes = static_cast<size_t>(count) * 4;
    for (size_t i = 0; i < bytes; ++i) {
        const auto sum =
            static_cast<uint16_t>(static_cast<uint16_t>(upper[i] * first) + static_cast<uint16_t>(lower[i] * second));
        mixed[i] = static_cast<uint8_t>(sum >> 8);
    }
}

// The columns read one source pixel each, one after the other: the row is
// a plain copy from the first one on.
bool columnsAreCopies(const std::vector<Tap>& columns)
{
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].weight != 0 || columns[i].first != columns.front().first + static_cast<int>(i)) {
            return false;
        }
    }
    return true;
}

} // namespace

void stretchFramePart(const QImage& source, const QRect& sourceRect, const QSize& frameSize, const ViewScale& scale,
                      const QRect& windowRect, QImage& target)
{
    if (!scale.isValid() || windowRect.isEmpty() || sourceRect.isEmpty() || source.size() != sourceRect.size() ||
        source.depth() != 32) {
        return;
    }
    if (target.size() != windowRect.size() || target.format() != source.format()) {
        target = QImage(windowRect.size(), source.format());
    }
    const std::vector<Tap> columns =
        tapsFor(windowRect.x(), windowRect.width(), scale.x, frameSize.width(), sourceRect.x(), sourceRect.width());
    const std::vector<Tap> rows =
        tapsFor(windowRect.y(), windowRect.height(), scale.y, frameSize.height(), sourceRect.y(), sourceRect.height());
    const bool copyColumns = columnsAreCopies(columns);
    const int firstColumn = columns.front().first;
    std::vector<uint32_t> blended(copyColumns ? 0 : static_cast<size_t>(source.width()));
    for (int y = 0; y < windowRect.height(); ++y) {
        const Tap& row = rows[static_cast<size_t>(y)];
        const auto* top = reinterpret_cast<const uint32_t*>(source.constScanLine(row.first));
        const auto* bottom = reinterpret_cast<const uint32_t*>(source.constScanLine(row.second));
        auto* out = reinterpret_cast<uint32_t*>(target.scanLine(y));
        if (copyColumns) {
            if (row.weight == 0) {
                std::memcpy(out, top + firstColumn, static_cast<size_t>(windowRect.width()) * 4);
            } else {
                mixRows(top + firstColumn, bottom + firstColumn, row.weight, windowRect.width(), out);
            }
            continue;
        }
        const uint32_t* line = top;
        if (row.weight != 0) {
            mixRows(top, bottom, row.weight, source.width(), blended.data());
            line = blended.data();
        }
        for (int x = 0; x < windowRect.width(); ++x) {
            const Tap& column = columns[static_cast<size_t>(x)];
            out[x] = mix(line[column.first], line[column.second], column.weight);
        }
    }
}
