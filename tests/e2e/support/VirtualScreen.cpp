/*
 * Starts a virtual X server and keeps one Xlib connection to it, used to read window state, send
 * close requests and grab pixels. xdotool and ImageMagick's import run as helper processes with
 * DISPLAY set to the server, to find windows, send input and take screenshots. The wait methods
 * poll these queries through waitUntil until a condition holds or time runs out. The Xlib-based
 * methods return empty results when start did not connect.
 */
#include "e2e/support/VirtualScreen.h"

#include "foundation/qt_test_app.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdlib>

VirtualScreen::VirtualScreen(const QString& folder) : logFolder(folder) {}

VirtualScreen::~VirtualScreen()
{
    if (connection != nullptr) {
        XCloseDisplay(connection);
    }
    server.stop();
}

bool VirtualScreen::start()
{
    VirtualDisplay::Options options;
    options.width = kWidth;
    options.height = kHeight;
    options.logPath = (logFolder + QStringLiteral("/xvfb.log")).toStdString();
    if (!server.start(options)) {
        return false;
    }
    // A failed connection makes start false even with the server up; the destructor still stops
    // the server.
    connection = XOpenDisplay(server.name().c_str());
    return connection != nullptr;
}

QByteArray VirtualScreen::run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display());
    helper.setProcessEnvironment(environment);
    helper.start(program, arguments);
    // A helper that does not start or finish in time is killed, then reaped for up to 5 s, and
    // yields a null array like any failure.
    if (!helper.waitForStarted(timeoutMs) || !helper.waitForFinished(timeoutMs)) {
        helper.kill();
        helper.waitForFinished(5000);
        return QByteArray();
    }
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0) {
        return QByteArray();
    }
    const QByteArray out = helper.readAllStandardOutput();
    // A helper that succeeds with no output gives an empty but non-null array, so callers such as
    // screenshot can tell success from failure with isNull.
    return out.isNull() ? QByteArray("") : out;
}

QStringList VirtualScreen::visibleWindows(const QString& titlePattern)
{
    const QByteArray out = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                           QStringLiteral("--name"), titlePattern});
    QStringList windows;
    // Each non-blank line is one window id, kept in the decimal text xdotool prints.
    for (const QByteArray& line : out.split('\n')) {
        if (!line.trimmed().isEmpty()) {
            windows << QString::fromLatin1(line.trimmed());
        }
    }
    return windows;
}

QString VirtualScreen::windowTitle(const QString& window)
{
    return QString::fromUtf8(run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window})).trimmed();
}

QString VirtualScreen::waitForWindow(const QString& title, int timeoutMs)
{
    // The title is escaped and anchored so only an exact title matches: unescaped, the parentheses
    // of "K1001(财务)" would form a group and the title would fail to match itself.
    const QString pattern = QStringLiteral("^") + QRegularExpression::escape(title) + QStringLiteral("$");
    QString found;
    waitUntil(
        [&] {
            const QStringList windows = visibleWindows(pattern);
            if (!windows.isEmpty()) {
                // When several windows share the title, only the first id xdotool lists is kept.
                found = windows.first();
            }
            return !found.isEmpty();
        },
        timeoutMs);
    return found;
}

bool VirtualScreen::waitForNoWindow(const QString& title, int timeoutMs)
{
    const QString pattern = QStringLiteral("^") + QRegularExpression::escape(title) + QStringLiteral("$");
    return waitUntil([&] { return visibleWindows(pattern).isEmpty(); }, timeoutMs);
}

bool VirtualScreen::waitForFocus(const QString& window, int timeoutMs)
{
    return waitUntil(
        [&] {
            // The focused window id is compared as text, so the given id must be in xdotool's
            // decimal form, as visibleWindows returns it.
            return QString::fromLatin1(run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed()) ==
                   window;
        },
        timeoutMs);
}

QRect VirtualScreen::windowGeometry(const QString& window)
{
    const QByteArray out =
        run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    // Missing keys stay 0, so a gone window, whose helper fails and returns a null array, yields
    // QRect(0, 0, 0, 0), which is empty.
    int x = 0, y = 0, width = 0, height = 0;
    for (const QByteArray& line : out.split('\n')) {
        const int equals = line.indexOf('=');
        if (equals < 0) {
            continue;
        }
        const QByteArray key = line.left(equals);
        const int value = line.mid(equals + 1).trimmed().toInt();
        if (key == "X") {
            x = value;
        } else if (key == "Y") {
            y = value;
        } else if (key == "WIDTH") {
            width = value;
        } else if (key == "HEIGHT") {
            height = value;
        }
    }
    return QRect(x, y, width, height);
}

QStringList VirtualScreen::windowStates(const QString& window)
{
    QStringList names;
    if (connection == nullptr) {
        return names;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const Atom state = XInternAtom(connection, "_NET_WM_STATE", False);
    // Offset and length are in 32-bit units, so at most 64 atoms are read; delete is False, so the
    // property stays on the window.
    if (XGetWindowProperty(connection, window.toULong(), state, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &remaining, &data) != Success) {
        return names;
    }
    // With a missing property the type comes back as None, and the list stays empty.
    if (type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(connection, atoms[i]);
            names << QString::fromLatin1(name);
            XFree(name);
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    return names;
}

void VirtualScreen::closeWindow(const QString& window)
{
    if (connection == nullptr) {
        return;
    }
    const ::Window target = window.toULong();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // WM_PROTOCOLS format: data.l[0] holds the WM_DELETE_WINDOW atom and data.l[1] a timestamp;
    // the program itself handles the request as it would from a window manager.
    event.xclient.data.l[0] = long(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(connection, target, False, NoEventMask, &event);
    // Nothing else on this connection flushes its output queue, so the message is pushed to the
    // server now.
    XFlush(connection);
}

void VirtualScreen::click(const QString& window, int x, int y)
{
    // The pointer moves first, in its own call: buttons that act only while
    // hovered see it arrive before the press.
    hover(window, x, y);
    run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
}

void VirtualScreen::hover(const QString& window, int x, int y)
{
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y)});
}

void VirtualScreen::type(const QString& text)
{
    // Types with a 15 ms delay between keystrokes.
    run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
}

void VirtualScreen::key(const QString& keyName)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), keyName});
}

QImage VirtualScreen::grab(const QRect& rect)
{
    // The rect is clipped to the 1024 x 768 screen; a rect wholly off-screen gives a null image.
    const QRect clipped = rect.intersected(QRect(0, 0, kWidth, kHeight));
    if (connection == nullptr || clipped.isEmpty()) {
        return QImage();
    }
    XImage* shot = XGetImage(connection, DefaultRootWindow(connection), clipped.x(), clipped.y(),
                             unsigned(clipped.width()), unsigned(clipped.height()), AllPlanes, ZPixmap);
    if (shot == nullptr) {
        return QImage();
    }
    QImage image(clipped.size(), QImage::Format_RGB32);
    for (int y = 0; y < clipped.height(); ++y) {
        for (int x = 0; x < clipped.width(); ++x) {
            const unsigned long value = XGetPixel(shot, x, y);
            // Each pixel value is split as 0xRRGGBB: 0x3366cc gives red 0x33, green 0x66 and blue
            // 0xcc.
            image.setPixel(x, y, qRgb(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff)));
        }
    }
    XDestroyImage(shot);
    return image;
}

bool VirtualScreen::waitForColour(const QRect& rect, const QColor& colour, int timeoutMs, int tolerance)
{
    // The screen is grabbed again on each poll, so the wait ends only once every pixel of the rect
    // is near the colour.
    return waitUntil([&] { return allPixelsNear(grab(rect), colour, tolerance); }, timeoutMs);
}

bool VirtualScreen::screenshot(const QString& path)
{
    // import writes the PNG to the path and normally prints nothing, so success depends on run
    // returning an empty non-null array.
    return !run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}).isNull();
}

bool allPixelsNear(const QImage& image, const QColor& colour, int tolerance)
{
    if (image.isNull()) {
        // A null image, as from a failed grab, never matches.
        return false;
    }
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb value = image.pixel(x, y);
            // Channels are checked separately: with tolerance 8 and colour 0x3366cc, a pixel
            // 0x3b66cc passes (red 59 against 51) and 0x3c66cc fails (60 against 51).
            if (std::abs(qRed(value) - colour.red()) > tolerance ||
                std::abs(qGreen(value) - colour.green()) > tolerance ||
                std::abs(qBlue(value) - colour.blue()) > tolerance) {
                return false;
            }
        }
    }
    return true;
}
