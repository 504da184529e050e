// Whole-frame bitmap updates through the engine's BitmapUpdate handler and
// FreeRDP's own GDI handler, each on an offline GDI of the frame's size, at
// 1024x768, 1920x1080 and 3840x2160: 16-bit interleaved and 32-bit planar,
// as 64x64 tiles and as one bitmap the size of the frame (a host's full
// screen refresh). Prints per update the time (median of the runs after a
// warm-up update), the minor page faults (getrusage) and the ratio; both
// handlers must leave the same frame. Build without sanitizers (see
// README). Exits 1 when the engine is slower than FreeRDP's handler on a
// row or faults pages in after its first update, 2 when the frames differ
// or an update cannot be made or drawn.
#include <sys/resource.h>

#include <freerdp/codec/color.h>
#include <freerdp/codec/interleaved.h>
#include <freerdp/codec/planar.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <winpr/wlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bitmap_frame_update.h"
#include "engine/rdp/pixels/BitmapUpdate.h"
#include "offline_gdi.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 15;
constexpr UINT32 kTile = 64;

enum class Coding { Interleaved16, Planar32 };

// A desktop in BGRA32: runs of one colour among random ones, opaque.
std::vector<BYTE> desktop(UINT32 width, UINT32 height)
{
    std::mt19937 random(42);
    std::vector<BYTE> pixels(size_t{width} * height * 4);
    uint32_t colour = 0xFF000000u;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        if (random() % 4 == 0) {
            colour = static_cast<uint32_t>(random()) | 0xFF000000u;
        }
        std::memcpy(&pixels[i], &colour, 4);
    }
    return pixels;
}

uint16_t rgb16(const BYTE* bgra)
{
    return static_cast<uint16_t>(((bgra[2] >> 3) << 11) | ((bgra[1] >> 2) << 5) | (bgra[0] >> 3));
}

void putOrder(std::vector<BYTE>& out, BYTE code, size_t length)
{
    out.push_back(code);
    out.push_back(static_cast<BYTE>(length & 0xFF));
    out.push_back(static_cast<BYTE>(length >> 8));
}

void putPixel(std::vector<BYTE>& out, uint16_t pixel)
{
    out.push_back(static_cast<BYTE>(pixel & 0xFF));
    out.push_back(static_cast<BYTE>(pixel >> 8));
}

// FreeRDP's interleaved encoder takes at most 64x64; a larger bitmap is
// written here in two of the coding's orders: runs of one colour
// (MEGA_MEGA_COLOR_RUN) and literal pixels (MEGA_MEGA_COLOR_IMAGE).
std::vector<BYTE> interleavedRuns(const std::vector<uint16_t>& pixels)
{
    constexpr BYTE kColourRun = 0xF3, kColourImage = 0xF4;
    constexpr size_t kLongest = 0xFFFF, kShortestRun = 4;
    std::vector<BYTE> out;
    size_t literalStart = 0;
    auto flushLiterals = [&](size_t end) {
        for (size_t i = literalStart; i < end;) {
            const size_t n = std::min(kLongest, end - i);
            putOrder(out, kColourImage, n);
            for (size_t k = 0; k < n; ++k) {
                putPixel(out, pixels[i + k]);
            }
            i += n;
        }
    };
    size_t i = 0;
    while (i < pixels.size()) {
        size_t run = 1;
        while (i + run < pixels.size() && run < kLongest && pixels[i + run] == pixels[i]) {
            ++run;
        }
        if (run < kShortestRun) {
            i += run;
            continue;
        }
        flushLiterals(i);
        putOrder(out, kColourRun, run);
        putPixel(out, pixels[i]);
        i += run;
        literalStart = i;
    }
    flushLiterals(pixels.size());
    return out;
}

// One rectangle of the desktop as a host sends it; empty when it cannot be
// encoded.
std::vector<BYTE> encode(Coding coding, const std::vector<BYTE>& pixels, UINT32 frameWidth, UINT32 x, UINT32 y,
                         UINT32 width, UINT32 height)
{
    std::vector<BYTE> part(size_t{width} * height * 4);
    for (UINT32 row = 0; row < height; ++row) {
        std::memcpy(&part[size_t{row} * width * 4], &pixels[(size_t{y + row} * frameWidth + x) * 4], size_t{width} * 4);
    }
    if (coding == Coding::Planar32) {
        BITMAP_PLANAR_CONTEXT* encoder =
            freerdp_bitmap_planar_context_new(PLANAR_FORMAT_HEADER_RLE | PLANAR_FORMAT_HEADER_NA, width, height);
        UINT32 size = 0;
        BYTE* bytes = encoder ? freerdp_bitmap_compress_planar(encoder, part.data(), PIXEL_FORMAT_BGRA32, width, height,
                                                               width * 4, nullptr, &size)
                              : nullptr;
        freerdp_bitmap_planar_context_free(encoder);
        std::vector<BYTE> out(bytes, bytes + (bytes ? size : 0));
        std::free(bytes);
        return out;
    }
    // The coding runs bottom-up.
    std::vector<uint16_t> rows(size_t{width} * height);
    for (UINT32 row = 0; row < height; ++row) {
        for (UINT32 col = 0; col < width; ++col) {
            rows[size_t{height - 1 - row} * width + col] = rgb16(&part[(size_t{row} * width + col) * 4]);
        }
    }
    return interleavedRuns(rows);
}

// A whole frame in tiles of `side` (narrower and lower at the right and
// bottom edges; interleaved widths rounded up to 4 columns, the padding
// taken from the frame where there is one).
bool makeUpdate(BitmapFrameUpdate& out, Coding coding, const std::vector<BYTE>& pixels, UINT32 frameWidth,
                UINT32 frameHeight, UINT32 side)
{
    for (UINT32 y = 0; y < frameHeight; y += side) {
        for (UINT32 x = 0; x < frameWidth; x += side) {
            const UINT32 w = std::min(side, frameWidth - x), h = std::min(side, frameHeight - y);
            const UINT32 width = coding == Coding::Interleaved16 ? std::min((w + 3) / 4 * 4, frameWidth - x) : w;
            std::vector<BYTE> bytes = encode(coding, pixels, frameWidth, x, y, width, h);
            if (bytes.empty()) {
                return false;
            }
            out.add(std::move(bytes), x, y, w, h, width, coding == Coding::Interleaved16 ? 16 : 32);
        }
    }
    return true;
}

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

struct Figures {
    bool drawn = true;
    std::vector<double> times;
    long firstFaults = 0;
    long laterFaults = 0;

    double medianMs()
    {
        std::nth_element(times.begin(), times.begin() + kRuns / 2, times.end());
        return times[kRuns / 2];
    }
    double faultsPerLaterUpdate() const { return static_cast<double>(laterFaults) / kRuns; }
};

// One update of `gdi`, timed and its page faults counted.
void draw(OfflineGdi& gdi, const BITMAP_UPDATE& update, Figures& f, bool first)
{
    gdi.gdi()->primary->hdc->hwnd->ninvalid = 0;
    const long faults = minorFaults();
    const auto start = Clock::now();
    f.drawn = gdi.context()->update->BitmapUpdate(gdi.context(), &update) && f.drawn;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    (first ? f.firstFaults : f.laterFaults) += minorFaults() - faults;
    if (!first) {
        f.times.push_back(ms);
    }
}

// One warm-up update on each, then kRuns timed ones taking turns, so that a
// change of the machine's load falls on both alike.
void run(OfflineGdi& library, OfflineGdi& engine, const BITMAP_UPDATE& update, Figures& lib, Figures& eng)
{
    draw(library, update, lib, true);
    draw(engine, update, eng, true);
    for (int i = 0; i < kRuns; ++i) {
        draw(library, update, lib, false);
        draw(engine, update, eng, false);
    }
}

bool sameFrame(const OfflineGdi& a, const OfflineGdi& b, UINT32 height)
{
    const size_t bytes = size_t{a.gdi()->stride} * height;
    return a.gdi()->stride == b.gdi()->stride &&
           std::memcmp(a.gdi()->primary_buffer, b.gdi()->primary_buffer, bytes) == 0;
}

// Prints one row; 0 when its target is met, 1 when missed, 2 on failure.
int measure(UINT32 width, UINT32 height, Coding coding, bool tiles, const std::vector<BYTE>& pixels)
{
    const std::string name = std::to_string(width) + "x" + std::to_string(height) + ", " +
                             (coding == Coding::Interleaved16 ? "16 bpp interleaved" : "32 bpp planar") + ", " +
                             (tiles ? "64x64 tiles" : "one bitmap");
    BitmapFrameUpdate update;
    if (!makeUpdate(update, coding, pixels, width, height, tiles ? kTile : std::max(width, height))) {
        std::printf("%s: could not encode the update\n", name.c_str());
        return 2;
    }
    OfflineGdi library(width, height), engine(width, height);
    if (!library.ok() || !engine.ok()) {
        std::printf("%s: could not make a GDI\n", name.c_str());
        return 2;
    }
    rdp::installBitmapUpdate(engine.context());
    Figures lib, eng;
    run(library, engine, update.update(), lib, eng);
    if (!lib.drawn || !eng.drawn || !sameFrame(library, engine, height)) {
        std::printf("%s: not drawn, or the engine's frame differs from FreeRDP's\n", name.c_str());
        return 2;
    }
    const double libraryMs = lib.medianMs(), engineMs = eng.medianMs();
    const double ratio = engineMs / libraryMs;
    const bool met = ratio <= 1.0 && eng.laterFaults == 0;
    std::printf("| %s | %zu | %.2f ms | %.2f ms | %.2f | %ld / %.0f | %ld / %.1f | %s |\n", name.c_str(),
                update.rectangles(), libraryMs, engineMs, ratio, lib.firstFaults, lib.faultsPerLaterUpdate(),
                eng.firstFaults, eng.faultsPerLaterUpdate(), met ? "met" : "MISSED");
    std::fflush(stdout);
    return met ? 0 : 1;
}

} // namespace

int main()
{
    // The GDI announces its formats for every frame made.
    WLog_SetLogLevel(WLog_GetRoot(), WLOG_WARN);
    std::printf("Per whole-frame update: median of %d after one warm-up; page faults of the first update / per "
                "update after it. Target: engine <= FreeRDP, no faults after the first.\n\n",
                kRuns);
    std::printf("| update | bitmaps | FreeRDP | engine | ratio | FreeRDP faults | engine faults | |\n"
                "|---|---|---|---|---|---|---|---|\n");
    int worst = 0;
    for (const auto& size : {std::pair<UINT32, UINT32>{1024, 768}, std::pair<UINT32, UINT32>{1920, 1080},
                             std::pair<UINT32, UINT32>{3840, 2160}}) {
        const std::vector<BYTE> pixels = desktop(size.first, size.second);
        for (const Coding coding : {Coding::Interleaved16, Coding::Planar32}) {
            for (const bool tiles : {true, false}) {
                worst = std::max(worst, measure(size.first, size.second, coding, tiles, pixels));
            }
        }
    }
    return worst;
}
