// The colours the benchmark paints the server's whole screen with, one after
// the other, and the band in which a black square moves over them (the probe
// of a client's screen looks above and below it). The colours' channels are 0
// or 255, which a 16-bit session carries unchanged; none is black or white
// (the colours of an empty X screen) or the grey a client's display is
// cleared to before each start.
#pragma once

#include <cstdint>
#include <cstdlib>

constexpr uint32_t kScreenPalette[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
constexpr int kScreenPaletteSize = sizeof(kScreenPalette) / sizeof(kScreenPalette[0]);
constexpr uint32_t kClearedDisplayColour = 0x808080;
constexpr uint32_t kMovingSquareColour = 0x000000;
constexpr int kMovingSquareStep = 24;

struct ScreenBand {
    int top;
    int height;
};

// From 36 % to 44 % of the screen's height: between two probed rows.
inline ScreenBand movingSquareBand(int screenHeight)
{
    return {screenHeight * 36 / 100, screenHeight * 8 / 100};
}

// The palette index of an 0xRRGGBB pixel, allowing for a lossy codec's small
// error on each channel; -1 for any other colour.
inline int paletteIndexOf(uint32_t rgb)
{
    constexpr int kTolerance = 48;
    for (int i = 0; i < kScreenPaletteSize; ++i) {
        const uint32_t want = kScreenPalette[i];
        bool near = true;
        for (int shift = 0; shift <= 16 && near; shift += 8) {
            const int got = static_cast<int>((rgb >> shift) & 0xFF);
            const int expected = static_cast<int>((want >> shift) & 0xFF);
            near = std::abs(got - expected) <= kTolerance;
        }
        if (near) {
            return i;
        }
    }
    return -1;
}
