/*
 * Opens its own X connection in start and hands it to a painting thread, which repeatedly clears
 * the root window in the next palette colour, draws the square one step further along the band,
 * syncs and counts the frame, until stop sets the flag. stop then joins that thread, which frees
 * its GC and closes the display itself.
 */
#include "screen_painter.h"

#include <X11/Xlib.h>

#include "screen_palette.h"

bool ScreenPainter::start(const std::string& display, std::chrono::milliseconds period)
{
    Display* d = XOpenDisplay(display.c_str());
    if (!d) {
        return false;
    }
    // Reset so that a start after a stop paints again.
    stopping_ = false;
    thread_ = std::thread([this, d, period] {
        const Window root = DefaultRootWindow(d);
        const int width = DisplayWidth(d, DefaultScreen(d));
        const int height = DisplayHeight(d, DefaultScreen(d));
        const GC gc = XCreateGC(d, root, 0, nullptr);
        XSetForeground(d, gc, kMovingSquareColour);
        const ScreenBand band = movingSquareBand(height);
        auto next = std::chrono::steady_clock::now();
        for (int frame = 0; !stopping_; ++frame) {
            XSetWindowBackground(d, root, kScreenPalette[frame % kScreenPaletteSize]);
            XClearWindow(d, root);
            // The offset wraps within the width minus the square's side, so the square never runs
            // past the right edge.
            const int x = (frame * kMovingSquareStep) % (width - band.height);
            XFillRectangle(d, root, gc, x, band.top, static_cast<unsigned>(band.height),
                           static_cast<unsigned>(band.height));
            // Waits until the server has processed the repaint, so painted_ counts only frames
            // that reached the display.
            XSync(d, False);
            ++painted_;
            // Absolute deadlines: the period does not drift with the time a
            // repaint takes.
            next += period;
            // Sleeping until an absolute deadline keeps the period fixed however long the repaint
            // took.
            std::this_thread::sleep_until(next);
        }
        XFreeGC(d, gc);
        XCloseDisplay(d);
    });
    return true;
}

void ScreenPainter::stop()
{
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}
