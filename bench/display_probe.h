// Looks at what an X display shows, from outside the client that draws it:
// whether the whole screen shows one colour of the screen palette (a full
// frame of the server's screen), and a screenshot.
//
// Threads: one owner thread (one X connection).
#pragma once

#include <string>

struct _XDisplay;

class DisplayProbe {
public:
    DisplayProbe() = default;
    ~DisplayProbe();
    DisplayProbe(const DisplayProbe&) = delete;
    DisplayProbe& operator=(const DisplayProbe&) = delete;

    bool open(const std::string& display);

    // The palette index every sampled pixel shows (five full-width rows,
    // spread over the screen's height), or -1 while the screen shows
    // anything else (a partly drawn frame, no window yet).
    int fullFrameColour();

    // Paints the root window (what shows where no window is) in one colour.
    void clear(unsigned long rgb);

    // Writes the whole screen as a PNG (ImageMagick's import); false on failure.
    bool screenshot(const std::string& path) const;

private:
    _XDisplay* display_ = nullptr;
    std::string name_;
    int width_ = 0;
    int height_ = 0;
};
