// A fake desktop for a remote-desktop server's X display: one window that
// covers the whole screen in a colour, takes the keyboard, and reports the
// input that reaches it, so a test sees what a remote user's key and button
// presses did on the server.
//
// Usage: x_input_probe RRGGBB   (DISPLAY names the display)
// Standard input, one command a line:  paint RRGGBB
// Standard output, one line each, flushed:
//   ready                 the window is mapped, painted and has the focus
//   painted RRGGBB        after each paint command, once the server drew it
//   key <keysym name>     each key press, as the keyboard state gives it
//                         ("a", "A" with Shift, "Return", "Shift_L")
//   button <n> <x> <y>    each button press, in screen coordinates
// It ends when its standard input closes or on SIGTERM.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool parseColour(const std::string& text, unsigned long& rgb)
{
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    rgb = std::strtoul(text.c_str(), nullptr, 16);
    return true;
}

class Probe {
public:
    Probe(Display* display) : display(display)
    {
        const int screen = DefaultScreen(display);
        XSetWindowAttributes attributes{};
        // No window manager runs on the server's display: the window places
        // itself and stays on top of the root.
        attributes.override_redirect = True;
        attributes.event_mask = KeyPressMask | ButtonPressMask | StructureNotifyMask | ExposureMask;
        window = XCreateWindow(display, RootWindow(display, screen), 0, 0,
                               static_cast<unsigned>(DisplayWidth(display, screen)),
                               static_cast<unsigned>(DisplayHeight(display, screen)), 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    }

    void show(unsigned long rgb)
    {
        setColour(rgb);
        XMapRaised(display, window);
        XEvent event;
        do {
            XNextEvent(display, &event);
        } while (event.type != MapNotify);
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
        XSync(display, False);
        std::printf("ready\n");
        std::fflush(stdout);
    }

    void paint(const std::string& text)
    {
        unsigned long rgb = 0;
        if (!parseColour(text, rgb)) {
            std::fprintf(stderr, "x_input_probe: not a colour: %s\n", text.c_str());
            return;
        }
        setColour(rgb);
        std::printf("painted %s\n", text.c_str());
        std::fflush(stdout);
    }

    // Reports every pending event.
    void drainEvents()
    {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress) {
                KeySym keysym = NoSymbol;
                char text[8];
                XLookupString(&event.xkey, text, sizeof(text), &keysym, nullptr);
                const char* name = XKeysymToString(keysym);
                std::printf("key %s\n", name != nullptr ? name : "NoSymbol");
            } else if (event.type == ButtonPress) {
                std::printf("button %u %d %d\n", event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root);
            }
        }
        std::fflush(stdout);
    }

private:
    void setColour(unsigned long rgb)
    {
        XColor colour{};
        colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xff) * 257);
        colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xff) * 257);
        colour.blue = static_cast<unsigned short>((rgb & 0xff) * 257);
        XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &colour);
        XSetWindowBackground(display, window, colour.pixel);
        XClearWindow(display, window);
        XSync(display, False);
    }

    Display* display;
    Window window;
};

} // namespace

int main(int argc, char** argv)
{
    unsigned long rgb = 0;
    if (argc != 2 || !parseColour(argv[1], rgb)) {
        std::fprintf(stderr, "usage: x_input_probe RRGGBB\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x_input_probe: cannot open the display\n");
        return 1;
    }
    Probe probe(display);
    probe.show(rgb);

    std::string pending;
    pollfd sources[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        probe.drainEvents();
        if (::poll(sources, 2, -1) < 0) {
            continue;
        }
        if (sources[1].revents != 0) {
            char chunk[256];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof(chunk));
            if (n <= 0) {
                break;
            }
            pending.append(chunk, static_cast<size_t>(n));
            for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line.rfind("paint ", 0) == 0) {
                    probe.paint(line.substr(6));
                }
            }
        }
        if ((sources[0].revents & (POLLERR | POLLHUP)) != 0) {
            break;
        }
    }
    XCloseDisplay(display);
    return 0;
}
