#include "app/session/FrameStretch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using Tap = FrameStretch::Tap;

Tap tapFor(int windowPixel, double scale, int frameSize)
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
    return {first, weight == 0 ? first : first + 1, weight};
}

std::vector<Tap> tapsFor(int windowFirst, int count, double scale, int frameSize)
{
    std::vector<Tap> taps(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        taps[static_cast<size_t>(i)] = tapFor(windowFirst + i, scale, frameSize);
    }
    return taps;
}

// Each output pixel reads one frame pixel, one after the other.
bool areCopies(const std::vector<Tap>& taps)
{
    for (size_t i = 0; i < taps.size(); ++i) {
        if (taps[i].weight != 0 || taps[i].first != taps.front().first + static_cast<int>(i)) {
            return false;
        }
    }
    return true;
}

// Byte by byte in 16-bit arithmetic, which the compiler turns into vector
// multiplies (no 32-bit ones are in every x86-64's base set); on x86-64 a
// second build of it for AVX2 processors doubles their width.
inline __attribute__((always_inline)) void mixRowBytes(const uint8_t* upper, const uint8_t* lower, uint32_t weight,
                                                       size_t bytes, uint8_t* out)
{
    const auto second = static_cast<uint16_t>(weight);
    const auto first = static_cast<uint16_t>(256 - weight);
    for (size_t i = 0; i < bytes; ++i) {
        const auto sum =
            static_cast<uint16_t>(static_cast<uint16_t>(upper[i] * first) + static_cast<uint16_t>(lower[i] * second));
        out[i] = static_cast<uint8_t>(sum >> 8);
    }
}

void mixRowsBase(const uint8_t* upper, const uint8_t* lower, uint32_t weight, size_t bytes, uint8_t* out)
{
    mixRowBytes(upper, lower, weight, bytes, out);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void mixRowsAvx2(const uint8_t* upper, const uint8_t* lower, uint32_t weight,
                                                 size_t bytes, uint8_t* out)
{
    mixRowBytes(upper, lower, weight, bytes, out);
}
#endif

using MixRows = void (*)(const uint8_t*, const uint8_t*, uint32_t, size_t, uint8_t*);

// Chosen at the first call, not by an ifunc resolver (target_clones): a
// resolver runs while the program is being relocated, before a sanitizer's
// runtime is set up, and an instrumented one crashes there. The engine asks
// the processor the same for its own kernels, but behind its library's
// interface of connections: the question is asked here again.
MixRows chooseMixRows()
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        return &mixRowsAvx2;
    }
#endif
    return &mixRowsBase;
}

void mixRows(const uint8_t* upper, const uint8_t* lower, uint32_t weight, size_t bytes, uint8_t* out)
{
    static const MixRows chosen = chooseMixRows();
    chosen(upper, lower, weight, bytes, out);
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

} // namespace

void FrameStretch::readRows(const QImage& frame, const ViewScale& scale, const QRect& windowRect, QImage* into)
{
    pending = false;
    output = nullptr;
    if (!scale.isValid() || windowRect.isEmpty() || frame.isNull() || frame.depth() != 32) {
        return;
    }
    columns = tapsFor(windowRect.x(), windowRect.width(), scale.x, frame.width());
    columnsAreCopies = areCopies(columns);
    // The frame columns the second pass reads, from the first tap's to the
    // last one's (taps only grow from left to right).
    const int firstColumn = columns.front().first;
    const int columnCount = columns.back().second - firstColumn + 1;
    for (Tap& column : columns) {
        column.first -= firstColumn;
        column.second -= firstColumn;
    }
    if (into != nullptr && (into->size() != windowRect.size() || into->depth() != 32)) {
        into = nullptr;
    }
    const QSize rowsSize(columnsAreCopies ? windowRect.width() : columnCount, windowRect.height());
    QImage* out = columnsAreCopies && into != nullptr ? into : &rows;
    if (out == &rows && (rows.size() != rowsSize || rows.format() != frame.format())) {
        rows = QImage(rowsSize, frame.format());
    }
    const size_t offset = static_cast<size_t>(firstColumn) * 4;
    const size_t bytes = static_cast<size_t>(rowsSize.width()) * 4;
    for (int y = 0; y < windowRect.height(); ++y) {
        const Tap row = tapFor(windowRect.y() + y, scale.y, frame.height());
        const uint8_t* upper = frame.constScanLine(row.first) + offset;
        if (row.weight == 0) {
            std::memcpy(out->scanLine(y), upper, bytes);
        } else {
            mixRows(upper, frame.constScanLine(row.second) + offset, row.weight, bytes, out->scanLine(y));
        }
    }
    output = into;
    pending = true;
}

const QImage& FrameStretch::finish()
{
    static const QImage nothing;
    if (!pending) {
        return nothing;
    }
    if (columnsAreCopies) {
        return output != nullptr ? *output : rows;
    }
    const QSize size(static_cast<int>(columns.size()), rows.height());
    QImage* out = output != nullptr ? output : &target;
    if (out == &target && (target.size() != size || target.format() != rows.format())) {
        target = QImage(size, rows.format());
    }
    for (int y = 0; y < size.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(rows.constScanLine(y));
        auto* pixels = reinterpret_cast<uint32_t*>(out->scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const Tap& column = columns[static_cast<size_t>(x)];
            pixels[x] = mix(line[column.first], line[column.second], column.weight);
        }
    }
    return *out;
}

void FrameStretch::release()
{
    rows = QImage();
    target = QImage();
    output = nullptr;
    pending = false;
}
