// The NSCodec decoder per full frame at 1024x768 and 1920x1080, beside
// FreeRDP's own decoder (nsc_process_message into a BGRX32 frame, flipped as
// the GDI does) and beside the decoder's scalar and SSE2 row conversions. Two
// pictures: the benchmark server's screen (one colour and a black square:
// long runs) and a busy one (gradients, noise and flat blocks: mostly
// literal bytes). The messages are FreeRDP's encoder's, with the shadow
// server's settings (colour loss 3, chroma subsampling). Prints the median
// time per frame of each and the ratios; the decoder must take at most
// kTargetRatio of FreeRDP's time on every row, else the exit code is 1.
// Build without sanitizers (the Release tree, see README).
#include <freerdp/codec/color.h>
#include <freerdp/codec/nsc.h>
#include <freerdp/constants.h>
#include <winpr/stream.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/rdp/pixels/NscDecoding.h"
#include "engine/rdp/pixels/NscRowKernels.h"
#include "engine/rdp/pixels/ProcessorFeatures.h"
#include "screen_palette.h"

namespace {

constexpr double kTargetRatio = 0.5;
constexpr int kRuns = 41;

using Picture = std::vector<uint8_t>; // B, G, R, A rows

Picture serverScreen(uint32_t w, uint32_t h)
{
    Picture p(size_t{w} * h * 4);
    const uint32_t colour = kScreenPalette[2];
    const ScreenBand band = movingSquareBand(static_cast<int>(h));
    const uint32_t left = w / 3;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const bool square = static_cast<int>(y) >= band.top && static_cast<int>(y) < band.top + band.height &&
                                x >= left && x < left + static_cast<uint32_t>(band.height);
            const uint32_t rgb = square ? kMovingSquareColour : colour;
            uint8_t* px = &p[(size_t{y} * w + x) * 4];
            px[0] = static_cast<uint8_t>(rgb);
            px[1] = static_cast<uint8_t>(rgb >> 8);
            px[2] = static_cast<uint8_t>(rgb >> 16);
            px[3] = 0xFF;
        }
    }
    return p;
}

Picture busyPicture(uint32_t w, uint32_t h)
{
    Picture p(size_t{w} * h * 4);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            noise = noise * 1103515245 + 12345;
            uint8_t* px = &p[(size_t{y} * w + x) * 4];
            const bool block = (x / 64 + y / 64) % 4 == 0;
            px[0] = block ? 0xC0 : static_cast<uint8_t>(x * 7 + (noise >> 28));
            px[1] = block ? 0x80 : static_cast<uint8_t>(y * 5 + x);
            px[2] = block ? 0x20 : static_cast<uint8_t>((x ^ y) + (noise >> 27));
            px[3] = 0xFF;
        }
    }
    return p;
}

std::vector<uint8_t> encode(const Picture& picture, uint32_t w, uint32_t h)
{
    NSC_CONTEXT* encoder = nsc_context_new();
    nsc_context_set_parameters(encoder, NSC_COLOR_FORMAT, PIXEL_FORMAT_BGRA32);
    nsc_context_set_parameters(encoder, NSC_COLOR_LOSS_LEVEL, 3);
    nsc_context_set_parameters(encoder, NSC_ALLOW_SUBSAMPLING, 1);
    wStream* s = Stream_New(nullptr, 1024);
    nsc_compose_message(encoder, s, picture.data(), w, h, w * 4);
    std::vector<uint8_t> bytes(Stream_Buffer(s), Stream_Buffer(s) + Stream_GetPosition(s));
    Stream_Free(s, TRUE);
    nsc_context_free(encoder);
    return bytes;
}

// Median milliseconds of each call. The calls take turns, so a burst of
// load on the shared machine falls on all of them alike.
std::vector<double> medianMs(const std::vector<std::function<void()>>& calls)
{
    std::vector<std::vector<double>> ms(calls.size());
    for (const std::function<void()>& call : calls) {
        call(); // warm caches and the library's own buffers
    }
    for (int i = 0; i < kRuns; ++i) {
        for (size_t c = 0; c < calls.size(); ++c) {
            const auto start = std::chrono::steady_clock::now();
            calls[c]();
            ms[c].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::vector<double> medians;
    for (std::vector<double>& times : ms) {
        std::nth_element(times.begin(), times.begin() + kRuns / 2, times.end());
        medians.push_back(times[kRuns / 2]);
    }
    return medians;
}

struct Row {
    double library, scalar, sse2, fastest;
    bool same;
};

Row measure(const std::vector<uint8_t>& message, uint32_t w, uint32_t h)
{
    const size_t stride = size_t{w} * 4;
    std::vector<uint8_t> theirs(stride * h), ours(stride * h), scalar(stride * h), sse2(stride * h);
    NSC_CONTEXT* decoder = nsc_context_new();
    const auto library = [&] {
        nsc_process_message(decoder, 32, w, h, message.data(), static_cast<UINT32>(message.size()), theirs.data(),
                            PIXEL_FORMAT_BGRX32, static_cast<UINT32>(stride), 0, 0, w, h, FREERDP_FLIP_VERTICAL);
    };
    const auto with = [&](std::vector<uint8_t>& out, rdp::NscRowKernel kernel) {
        return [&out, kernel, &message, w, h, stride] {
            rdp::decodeNscBitmap(message.data(), message.size(), w, h, rdp::NscTarget{out.data(), stride, w, h},
                                 kernel);
        };
    };
#if defined(__SSE2__)
    const rdp::NscRowKernel sse2Kernel = rdp::convertNscRowSse2;
#else
    const rdp::NscRowKernel sse2Kernel = rdp::convertNscRowScalar;
#endif
    const std::vector<double> ms = medianMs({library, with(scalar, rdp::convertNscRowScalar), with(sse2, sse2Kernel),
                                             with(ours, rdp::fastestNscRowKernel())});
    nsc_context_free(decoder);
    return Row{ms[0], ms[1], ms[2], ms[3], ours == theirs && scalar == theirs && sse2 == theirs};
}

} // namespace

int main()
{
    struct Size {
        uint32_t w, h;
    };
    struct Kind {
        const char* name;
        Picture (*make)(uint32_t, uint32_t);
    };
    const Size sizes[] = {{1024, 768}, {1920, 1080}};
    const Kind kinds[] = {{"server screen", serverScreen}, {"busy picture", busyPicture}};
#if defined(__x86_64__)
    const char* kernel = rdp::hasAvx2() ? "AVX2" : "SSE2";
#else
    const char* kernel = "scalar";
#endif
    std::printf("NSCodec decode per full frame, median of %d (row conversion: %s)\n", kRuns, kernel);
    std::printf("%-10s %-14s %8s %12s %10s %10s %10s %10s %12s %6s\n", "size", "picture", "KiB", "FreeRDP ms",
                "scalar ms", "SSE2 ms", "ours ms", "ours/FR", "ours/scalar", "same");
    bool met = true;
    for (const Size& s : sizes) {
        for (const Kind& k : kinds) {
            const std::vector<uint8_t> message = encode(k.make(s.w, s.h), s.w, s.h);
            const Row r = measure(message, s.w, s.h);
            const double ratio = r.fastest / r.library;
            met = met && r.same && ratio <= kTargetRatio;
            std::printf("%4ux%-5u %-14s %8zu %12.3f %10.3f %10.3f %10.3f %10.2f %12.2f %6s\n", s.w, s.h, k.name,
                        message.size() / 1024, r.library, r.scalar, r.sse2, r.fastest, ratio, r.fastest / r.scalar,
                        r.same ? "yes" : "NO");
        }
    }
    std::printf("target: ours at most %.2fx FreeRDP's on every row, the same bytes: %s\n", kTargetRatio,
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}
