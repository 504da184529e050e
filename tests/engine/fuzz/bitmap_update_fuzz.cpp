// libFuzzer target over the engine's bitmap-update handler, against FreeRDP's
// own GDI handler on the same update: the input is read as up to four
// rectangles (edges, bitmap size, depth, coding, then the bitmap's bytes),
// drawn on two equal frames, one by each handler; any difference in the
// result, the frame (a 32-bit bitmap's fourth bytes aside, the engine's are
// 0xFF) or the dirty rectangles aborts, printing the first differing byte.
// A bitmap's size byte up to 191 is its side; above, it picks one of 64
// sides from just past the frame's bound to the protocol's 65535, so short
// data claims every size a host can. The engine refuses a claim past its
// bound (each side of the frame rounded up to 64) before anything is sized
// from it, and stops the update there; FreeRDP's handler, which would size
// gigabytes from such a claim, draws only the rectangles before it.
#include <freerdp/codec/color.h>
#include <freerdp/codecs.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <winpr/wlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/rdp/pixels/BitmapUpdate.h"
#include "offline_gdi.h"

namespace {

constexpr UINT32 kWidth = 128;
constexpr UINT32 kHeight = 96;
constexpr size_t kStride = size_t{kWidth} * 4;
constexpr size_t kFrameBytes = kStride * kHeight;
constexpr size_t kRectangleHeader = 12;
// The engine's bound: each side of the frame rounded up to 64.
constexpr UINT32 kBoundWidth = 128;
constexpr UINT32 kBoundHeight = 128;
constexpr unsigned kFirstLargeSide = 192;

// Sides from one past the bound to 65535, spaced evenly on a log scale.
std::array<UINT32, 64> largeSides()
{
    std::array<UINT32, 64> sides{};
    for (size_t i = 0; i < sides.size(); ++i) {
        const double step = static_cast<double>(i) / (sides.size() - 1);
        sides[i] = static_cast<UINT32>(std::lround((kBoundWidth + 1) * std::pow(65535.0 / (kBoundWidth + 1), step)));
    }
    return sides;
}

UINT32 side(uint8_t byte)
{
    static const std::array<UINT32, 64> large = largeSides();
    return byte < kFirstLargeSide ? byte : large[byte - kFirstLargeSide];
}

bool pastTheBound(const BITMAP_DATA& b)
{
    return b.width > kBoundWidth || b.height > kBoundHeight;
}

// A software GDI of the fuzzer's frame size, with the engine's or the
// library's bitmap handler; it lives as long as the process.
OfflineGdi& makeGdi(bool engineHandler)
{
    // Every refused bitmap is logged; the fuzzer would spend its time there.
    WLog_SetLogLevel(WLog_GetRoot(), WLOG_OFF);
    OfflineGdi* gdi = new OfflineGdi(kWidth, kHeight);
    if (!gdi->ok() || gdi->gdi()->stride != kStride) {
        std::abort();
    }
    if (engineHandler) {
        rdp::installBitmapUpdate(gdi->context());
    }
    return *gdi;
}

// The frame every input starts from: opaque pixels of varied colour. It is
// made once and copied in, so the fuzzer's time goes to the handlers.
const std::vector<BYTE>& startingFrame()
{
    static const std::vector<BYTE> frame = [] {
        std::vector<BYTE> f(kFrameBytes);
        for (size_t i = 0; i < f.size(); ++i) {
            f[i] = i % 4 == 3 ? 0xFF : static_cast<BYTE>(i * 7);
        }
        return f;
    }();
    return frame;
}

void reset(OfflineGdi& offline)
{
    rdpGdi* gdi = offline.gdi();
    std::memcpy(gdi->primary_buffer, startingFrame().data(), kFrameBytes);
    gdi->primary->hdc->hwnd->invalid->null = TRUE;
    gdi->primary->hdc->hwnd->ninvalid = 0;
}

uint32_t le16(const uint8_t* p)
{
    return p[0] | uint32_t{p[1]} << 8;
}

bool sameDirt(const HGDI_WND a, const HGDI_WND b)
{
    if (a->ninvalid != b->ninvalid || a->invalid->null != b->invalid->null) {
        return false;
    }
    if (!a->invalid->null && (a->invalid->x != b->invalid->x || a->invalid->y != b->invalid->y ||
                              a->invalid->w != b->invalid->w || a->invalid->h != b->invalid->h)) {
        return false;
    }
    for (INT32 i = 0; i < a->ninvalid; ++i) {
        const GDI_RGN& r = a->cinvalid[i];
        const GDI_RGN& s = b->cinvalid[i];
        if (r.x != s.x || r.y != s.y || r.w != s.w || r.h != s.h) {
            return false;
        }
    }
    return true;
}

// Inside the destination of a 32-bit rectangle (its left column at least,
// which is what the GDI draws of one whose right edge lies left of it).
bool inThirtyTwoBit(const std::vector<BITMAP_DATA>& rectangles, size_t x, size_t y)
{
    return std::any_of(rectangles.begin(), rectangles.end(), [&](const BITMAP_DATA& r) {
        return r.bitsPerPixel == 32 && x >= r.destLeft && x <= std::max(r.destLeft, r.destRight) && y >= r.destTop &&
               y <= std::max(r.destTop, r.destBottom);
    });
}

// Aborts naming the first byte in which the engine's frame differs from the
// library's, unless the only differences are the fourth bytes of 32-bit
// bitmap pixels (0xFF here, the bitmap's own there). Rows that are equal
// are skipped whole.
void abortOnFirstDifference(const BYTE* engine, const BYTE* library, const std::vector<BITMAP_DATA>& rectangles)
{
    for (size_t y = 0; y < kHeight; ++y) {
        const BYTE* e = engine + y * kStride;
        const BYTE* l = library + y * kStride;
        if (std::memcmp(e, l, kStride) == 0) {
            continue;
        }
        for (size_t i = 0; i < kStride; ++i) {
            if (e[i] == l[i] || (i % 4 == 3 && e[i] == 0xFF && inThirtyTwoBit(rectangles, i / 4, y))) {
                continue;
            }
            std::fprintf(stderr, "frames differ at byte %zu (%zu, %zu): engine %02x, library %02x\n", y * kStride + i,
                         i / 4, y, e[i], l[i]);
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static OfflineGdi& engine = makeGdi(true);
    static OfflineGdi& library = makeGdi(false);
    static const UINT32 depths[8] = {16, 15, 24, 32, 8, 16, 4, 12};

    std::vector<BITMAP_DATA> rectangles;
    std::vector<std::vector<BYTE>> bytes;
    while (rectangles.size() < 4 && size >= kRectangleHeader) {
        BITMAP_DATA b{};
        b.destLeft = le16(data) % (kWidth + 80);
        b.destTop = le16(data + 2) % (kHeight + 80);
        b.destRight = le16(data + 4) % (kWidth + 80);
        b.destBottom = le16(data + 6) % (kHeight + 80);
        b.width = side(data[8]);
        b.height = side(data[9]);
        b.bitsPerPixel = depths[data[10] & 7];
        b.compressed = (data[10] & 8) ? TRUE : FALSE;
        const size_t length = std::min<size_t>(le16(data + 10) >> 4, size - kRectangleHeader);
        bytes.emplace_back(data + kRectangleHeader, data + kRectangleHeader + length);
        data += kRectangleHeader + length;
        size -= kRectangleHeader + length;
        rectangles.push_back(b);
    }
    for (size_t i = 0; i < rectangles.size(); ++i) {
        rectangles[i].bitmapDataStream = bytes[i].data();
        rectangles[i].bitmapLength = static_cast<UINT32>(bytes[i].size());
    }
    BITMAP_UPDATE update{};
    update.count = update.number = static_cast<UINT32>(rectangles.size());
    update.rectangles = rectangles.data();
    // What the library draws: the rectangles before the first claim past
    // the engine's bound.
    const size_t drawable =
        static_cast<size_t>(std::find_if(rectangles.begin(), rectangles.end(), pastTheBound) - rectangles.begin());
    BITMAP_UPDATE before = update;
    before.count = before.number = static_cast<UINT32>(drawable);

    reset(engine);
    reset(library);
    const BOOL engineResult = engine.context()->update->BitmapUpdate(engine.context(), &update);
    const bool libraryDraws = drawable > 0 || rectangles.empty();
    const BOOL libraryResult =
        libraryDraws ? library.context()->update->BitmapUpdate(library.context(), &before) : FALSE;
    const BOOL expected = drawable < rectangles.size() ? FALSE : libraryResult;
    const rdpGdi* a = engine.gdi();
    const rdpGdi* b = library.gdi();
    if (engineResult != expected || !sameDirt(a->primary->hdc->hwnd, b->primary->hdc->hwnd)) {
        std::fprintf(stderr, "results differ: engine %d, expected %d (library %d on %zu of %zu rectangles)\n",
                     engineResult, expected, libraryResult, drawable, rectangles.size());
        std::abort();
    }
    if (std::memcmp(a->primary_buffer, b->primary_buffer, kFrameBytes) != 0) {
        abortOnFirstDifference(a->primary_buffer, b->primary_buffer, rectangles);
    }
    return 0;
}
