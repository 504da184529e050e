/*
 * Starts openbox on an X display with a configuration file written for the run, and waits until it
 * is managing that display. start writes the file, forks openbox with that file and DISPLAY set,
 * then polls managed() every 50 ms for up to 10 s. If that time runs out, it ends the child
 * through stop(), which passes the kept pid to endChild.
 */
#include "window_manager.h"

#include "child_command.h"
#include "rdp_shadow_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

// Openbox's defaults but for the decorations (and, undecorated, the border
// too), and no desktop margins.
std::string configuration(bool decorated)
{
    // One flag sets both keepBorder and decor, so an undecorated window loses its border too. Zero
    // margins and a single desktop let a maximised window cover the whole screen.
    const std::string yesNo = decorated ? "yes" : "no";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
           "  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>\n"
           "  <theme><keepBorder>" +
           yesNo +
           "</keepBorder></theme>\n"
           "  <desktops><number>1</number></desktops>\n"
           "  <applications><application class=\"*\"><decor>" +
           yesNo +
           "</decor></application></applications>\n"
           "</openbox_config>\n";
}

// A window manager that is up owns the _NET_SUPPORTING_WM_CHECK property.
bool managed(const std::string& display)
{
    // Each check opens and closes its own connection, so nothing is kept between polls. A server
    // that does not yet accept clients simply reads as not managed.
    Display* d = XOpenDisplay(display.c_str());
    if (!d) {
        return false;
    }
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Only a single window id on the root window counts. A missing property gives zero items and
    // so false.
    const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                          &items, &after, &data) == Success &&
                       items == 1;
    if (data) {
        XFree(data);
    }
    XCloseDisplay(d);
    return found;
}

} // namespace

bool WindowManager::available()
{
    return rdptest::haveProgram("openbox");
}

bool WindowManager::start(const std::string& display, bool decorated, const std::string& folder)
{
    const std::string path = folder + "/openbox-rc.xml";
    std::ofstream(path) << configuration(decorated);
    const rdptest::ChildCommand command({"openbox", "--config-file", path}, {"DISPLAY=" + display});
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_ = ::fork();
    // In the child, stdin, stdout and stderr all go to /dev/null.
    if (pid_ == 0) {
        command.exec(devNull, devNull, devNull);
    }
    ::close(devNull);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (managed(display)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    return false;
}

void WindowManager::stop()
{
    rdptest::endChild(pid_);
}
