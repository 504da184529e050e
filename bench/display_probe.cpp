/*
 * Connects to an X display, samples rows of the root window to tell whether the whole frame shows
 * a single palette colour, repaints the root background, and captures screenshots through an
 * external command. open must succeed before fullFrameColour or clear, since both use the stored
 * connection and screen size. The destructor closes the connection.
 */
#include "display_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "screen_palette.h"

DisplayProbe::~DisplayProbe()
{
    if (display_) {
        XCloseDisplay(display_);
    }
}

bool DisplayProbe::open(const std::string& display)
{
    display_ = XOpenDisplay(display.c_str());
    if (!display_) {
        return false;
    }
    name_ = display;
    width_ = DisplayWidth(display_, DefaultScreen(display_));
    height_ = DisplayHeight(display_, DefaultScreen(display_));
    return true;
}

int DisplayProbe::fullFrameColour()
{
    // Clear of the moving square's band and of the session window's menu
    // button at the top edge.
    constexpr int kRowPercents[] = {10, 30, 50, 70, 90};
    // -2 means no pixel classified yet, -1 means mixed colours or a failed read, and any other
    // value is the palette index shared by every sampled pixel.
    int colour = -2;
    uint32_t lastPixel = 0;
    for (int percent : kRowPercents) {
        XImage* row = XGetImage(display_, DefaultRootWindow(display_), 0, height_ * percent / 100,
                                static_cast<unsigned>(width_), 1, AllPlanes, ZPixmap);
        if (!row) {
            return -1;
        }
        // Little-endian 32-bit rows are read straight from the buffer, and other formats go
        // through XGetPixel.
        const bool direct = row->bits_per_pixel == 32 && row->byte_order == LSBFirst;
        for (int x = 0; x < width_ && colour != -1; ++x) {
            uint32_t pixel = 0;
            if (direct) {
                std::memcpy(&pixel, row->data + static_cast<size_t>(x) * 4, 4);
            } else {
                pixel = static_cast<uint32_t>(XGetPixel(row, x, 0));
            }
            pixel &= 0xFFFFFF;
            // A run of identical pixels skips the palette lookup, so only a changed pixel is
            // classified.
            if (colour != -2 && pixel == lastPixel) {
                continue;
            }
            const int index = paletteIndexOf(pixel);
            // Example: indices 3, 3, 5 give 3, 3, then -1, which also stops the column loop.
            colour = (colour == -2 || colour == index) ? index : -1;
            lastPixel = pixel;
        }
        XDestroyImage(row);
        if (colour == -1) {
            return -1;
        }
    }
    return colour;
}

void DisplayProbe::clear(unsigned long rgb)
{
    const Window root = DefaultRootWindow(display_);
    XSetWindowBackground(display_, root, rgb);
    XClearWindow(display_, root);
    XSync(display_, False);
}

bool DisplayProbe::screenshot(const std::string& path) const
{
    const pid_t pid = ::fork();
    // The child runs import, and exit code 127 reports that exec failed.
    if (pid == 0) {
        ::execlp("import", "import", "-display", name_.c_str(), "-window", "root", path.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // Success needs a forked child that exited normally with status 0.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
