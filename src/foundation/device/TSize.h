#pragma once

// A width and a height in pixels, as the screen-size helpers report them.
class TSize {
public:
    TSize() = default;
    TSize(int width, int height) : w(width), h(height) {}

    int width() const { return w; }
    int height() const { return h; }

    bool operator==(const TSize& other) const { return w == other.w && h == other.h; }
    bool operator!=(const TSize& other) const { return !(*this == other); }

private:
    int w = 0;
    int h = 0;
};
