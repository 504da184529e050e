// Bitmap updates into the frame, per full frame at 1024x768 and 1920x1080:
// the 16-bit pixel conversion against FreeRDP's generic copy
// (freerdp_image_copy, RGB16 to BGRX32), once with each row kernel this
// processor runs (the target holds for the one the engine picks; the others
// are for the record), and a whole frame of 64x64 interleaved 16-bit tiles
// through the engine's BitmapUpdate handler against FreeRDP's GDI handler.
// Prints each time (the median of the runs) and the ratio; all must give
// the same bytes. Build without sanitizers (see README). Exits 1 when a
// ratio misses its target, 2 when the bytes differ or a GDI cannot be made.
#include <freerdp/codec/color.h>
#include <freerdp/codec/interleaved.h>
#include <freerdp/codecs.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "bitmap_frame_update.h"
#include "engine/rdp/pixels/BitmapUpdate.h"
#include "engine/rdp/pixels/FramePixels.h"
#include "engine/rdp/pixels/HighColourRowKernels.h"
#include "engine/rdp/pixels/ProcessorFeatures.h"
#include "offline_gdi.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 21;
constexpr UINT32 kTile = 64;
// Targets: the engine's time at most this part of FreeRDP's.
constexpr double kConversionTarget = 0.25;
constexpr double kUpdateTarget = 0.5;

double medianMs(const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + kRuns / 2, times.end());
    return times[kRuns / 2];
}

// A desktop's 16-bit pixels: runs of one colour among random ones.
std::vector<BYTE> desktop16(UINT32 width, UINT32 height)
{
    std::mt19937 random(42);
    std::vector<BYTE> pixels(size_t{width} * height * 2);
    uint16_t colour = 0;
    for (size_t i = 0; i < pixels.size(); i += 2) {
        if (random() % 4 == 0) {
            colour = static_cast<uint16_t>(random());
        }
        std::memcpy(&pixels[i], &colour, 2);
    }
    return pixels;
}

// The engine's or the library's bitmap handler on a software GDI.
class Gdi {
public:
    Gdi(UINT32 width, UINT32 height, bool engineHandler) : offline_(width, height), height_(height)
    {
        if (offline_.ok() && engineHandler) {
            rdp::installBitmapUpdate(offline_.context());
        }
    }
    bool ok() const { return offline_.ok(); }
    bool draw(const BITMAP_UPDATE& update)
    {
        offline_.gdi()->primary->hdc->hwnd->ninvalid = 0;
        return offline_.context()->update->BitmapUpdate(offline_.context(), &update);
    }
    std::vector<BYTE> frame() const
    {
        const rdpGdi* gdi = offline_.gdi();
        return std::vector<BYTE>(gdi->primary_buffer, gdi->primary_buffer + size_t{gdi->stride} * height_);
    }

private:
    OfflineGdi offline_;
    UINT32 height_ = 0;
};

// A whole frame as the host sends it at 16 bits: 64x64 interleaved tiles
// (narrower and lower at the right and bottom edges, rounded up to 4 columns).
bool tile(BitmapFrameUpdate& out, const std::vector<BYTE>& pixels, UINT32 width, UINT32 height)
{
    BITMAP_INTERLEAVED_CONTEXT* encoder = bitmap_interleaved_context_new(TRUE);
    std::vector<BYTE> padded(kTile * kTile * 2);
    bool ok = encoder != nullptr;
    for (UINT32 y = 0; ok && y < height; y += kTile) {
        for (UINT32 x = 0; ok && x < width; x += kTile) {
            const UINT32 w = std::min(kTile, width - x), h = std::min(kTile, height - y);
            const UINT32 paddedWidth = (w + 3) / 4 * 4;
            for (UINT32 row = 0; row < h; ++row) {
                std::memcpy(&padded[size_t{row} * paddedWidth * 2], &pixels[(size_t{y + row} * width + x) * 2],
                            size_t{w} * 2);
            }
            std::vector<BYTE> bytes(kTile * kTile * 4 * 2);
            UINT32 size = static_cast<UINT32>(bytes.size());
            ok = interleaved_compress(encoder, bytes.data(), &size, paddedWidth, h, padded.data(), PIXEL_FORMAT_RGB16,
                                      paddedWidth * 2, 0, 0, nullptr, 16);
            bytes.resize(size);
            out.add(std::move(bytes), x, y, w, h, paddedWidth, 16);
        }
    }
    bitmap_interleaved_context_free(encoder);
    return ok;
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

struct Kernel {
    const char* name;
    rdp::HighColourRowKernel convert;
};

std::vector<Kernel> kernels()
{
    std::vector<Kernel> all{{"scalar", rdp::convertHighColourRowScalar}};
#if defined(__SSE2__)
    all.push_back({"SSE2", rdp::convertHighColourRowSse2});
#endif
#if defined(__x86_64__)
    if (rdp::hasAvx2()) {
        all.push_back({"AVX2", rdp::convertHighColourRowAvx2});
    }
#endif
    return all;
}

int measure(UINT32 width, UINT32 height, bool* missed)
{
    const std::vector<BYTE> pixels = desktop16(width, height);
    const size_t stride = size_t{width} * 4;
    std::vector<BYTE> library(stride * height), engine(stride * height);
    const double libraryCopy = medianMs([&] {
        freerdp_image_copy(library.data(), PIXEL_FORMAT_BGRX32, static_cast<UINT32>(stride), 0, 0, width, height,
                           pixels.data(), PIXEL_FORMAT_RGB16, width * 2, 0, 0, nullptr, FREERDP_FLIP_NONE);
    });
    const rdp::HostRows rows{pixels.data(), static_cast<ptrdiff_t>(width) * 2, rdp::HostPixels::Rgb16};
    bool conversionMissed = false;
    for (const Kernel& kernel : kernels()) {
        std::fill(engine.begin(), engine.end(), 0);
        const double engineCopy =
            medianMs([&] { rdp::writeFramePixels(rows, engine.data(), stride, width, height, kernel.convert); });
        if (library != engine) {
            std::printf("%ux%u: the %s conversion's bytes differ from freerdp_image_copy's\n", width, height,
                        kernel.name);
            return 2;
        }
        const double ratio = engineCopy / libraryCopy;
        if (kernel.convert == rdp::fastestHighColourRowKernel()) {
            std::printf("| %ux%u RGB16 to BGRX32, %s (picked) | %.3f ms | %.3f ms | %.3f | <= %.2f | %s |\n", width,
                        height, kernel.name, engineCopy, libraryCopy, ratio, kConversionTarget,
                        verdict(ratio <= kConversionTarget));
            conversionMissed = ratio > kConversionTarget;
        } else {
            std::printf("| %ux%u RGB16 to BGRX32, %s | %.3f ms | %.3f ms | %.3f | - | |\n", width, height, kernel.name,
                        engineCopy, libraryCopy, ratio);
        }
    }

    BitmapFrameUpdate tiles;
    Gdi libraryGdi(width, height, false), engineGdi(width, height, true);
    if (!tile(tiles, pixels, width, height) || !libraryGdi.ok() || !engineGdi.ok()) {
        std::printf("%ux%u: could not encode the frame or make a GDI\n", width, height);
        return 2;
    }
    const BITMAP_UPDATE& update = tiles.update();
    bool drawn = true;
    const double libraryUpdate = medianMs([&] { drawn = libraryGdi.draw(update) && drawn; });
    const double engineUpdate = medianMs([&] { drawn = engineGdi.draw(update) && drawn; });
    if (!drawn || libraryGdi.frame() != engineGdi.frame()) {
        std::printf("%ux%u: the update's frame differs from FreeRDP's GDI's\n", width, height);
        return 2;
    }
    const double updateRatio = engineUpdate / libraryUpdate;
    std::printf("| %ux%u %zu interleaved tiles | %.3f ms | %.3f ms | %.3f | <= %.2f | %s |\n", width, height,
                tiles.rectangles(), engineUpdate, libraryUpdate, updateRatio, kUpdateTarget,
                verdict(updateRatio <= kUpdateTarget));
    *missed = *missed || conversionMissed || updateRatio > kUpdateTarget;
    return 0;
}

} // namespace

int main()
{
    std::printf("Per full frame, median of %d runs\n\n", kRuns);
    std::printf("| frame | engine | FreeRDP | ratio | target | |\n|---|---|---|---|---|---|\n");
    bool missed = false;
    for (const auto& size : {std::pair<UINT32, UINT32>{1024, 768}, std::pair<UINT32, UINT32>{1920, 1080}}) {
        if (const int failed = measure(size.first, size.second, &missed)) {
            return failed;
        }
    }
    return missed ? 1 : 0;
}
