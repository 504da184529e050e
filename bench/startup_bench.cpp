// Start-up benchmark of the program on an X server (run it under xvfb-run):
// the median time from process start to its first window being mapped, and
// from a second start to the running copy's new window being mapped (the
// hand-over), each over N runs with a fresh HOME; then every window is closed
// and the program must end with code 0. Windows are seen as X map
// events on the root window, so no polling blurs the times.
//
//   xvfb-run -a ./build-bench/bench/startup_bench [N]
//
// Exits non-zero when a median misses its target (first window 500 ms,
// hand-over 300 ms).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr double kFirstWindowTargetMs = 500;
constexpr double kHandOverTargetMs = 300;

uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

pid_t spawnClient(const std::string& home, uint16_t port, const char* argument)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        env.emplace_back(*e);
    }
    env.push_back("HOME=" + home);
    env.push_back("QEV_INSTANCE_FIRST_PORT=" + std::to_string(port));
    env.push_back("QEV_SERVICE_BASE_URL=http://127.0.0.1:9");
    env.push_back("QEV_DOMAIN_LIST_URL=http://127.0.0.1:9/qev/qevcloud/qevcloud_domain.txt");
    env.push_back("QEV_LOG_UPLOAD_URL=http://127.0.0.1:9/log/upload");
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(QEV_CLIENT_PROGRAM)};
    if (argument) {
        argv.push_back(const_cast<char*>(argument));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program's output goes to the file STARTUP_BENCH_LOG names, if any.
    const char* log = std::getenv("STARTUP_BENCH_LOG");
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log ? log : "/dev/null", O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The pid a window's client set on it (_NET_WM_PID), 0 when none.
long windowPid(Display* display, Window window)
{
    static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1 && format == 32) {
        pid = *reinterpret_cast<long*>(data);
    }
    if (data) {
        XFree(data);
    }
    return pid;
}

// Waits for a top-level window of the process to be mapped; the time it was.
std::optional<Clock::time_point> waitForMappedWindow(Display* display, pid_t pid, std::chrono::seconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && windowPid(display, event.xmap.window) == pid) {
                return Clock::now();
            }
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(ConnectionNumber(display), &readable);
        timeval wait{0, 20000};
        ::select(ConnectionNumber(display) + 1, &readable, nullptr, nullptr, &wait);
    }
    return std::nullopt;
}

// Asks every window of the process to close, as a window manager's close
// button does (WM_DELETE_WINDOW).
void closeWindows(Display* display, pid_t pid)
{
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (windowPid(display, children[i]) != pid || !XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable) {
            continue;
        }
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[i];
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, children[i], False, NoEventMask, &event);
    }
    if (children) {
        XFree(children);
    }
    XFlush(display);
}

// The exit code once the process ended within the time, else none.
std::optional<int> waitForExit(pid_t pid, std::chrono::seconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        ::usleep(2000);
    }
    return std::nullopt;
}

// The CPU time the process has used so far (user and system), in ms: on a
// busy machine the wall-clock times above include waiting for a core.
double cpuMillis(pid_t pid)
{
    FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!file) {
        return 0;
    }
    char text[2048] = {};
    const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    const char* fields = std::strrchr(text, ')');
    unsigned long user = 0, system = 0;
    if (!fields ||
        std::sscanf(fields + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2) {
        return 0;
    }
    return 1000.0 * static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void endProcess(pid_t pid)
{
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char* argv[])
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display: run it as  xvfb-run -a %s [N]\n", argv[0]);
        return 2;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    std::vector<double> firstWindow, firstWindowCpu, handOver, secondExit, shutDown;
    for (int run = 0; run < runs; ++run) {
        char pattern[] = "/tmp/startup_bench_XXXXXX";
        const std::string home = ::mkdtemp(pattern);
        const uint16_t port = freePort();

        const Clock::time_point started = Clock::now();
        const pid_t running = spawnClient(home, port, nullptr);
        const auto mapped = waitForMappedWindow(display, running, std::chrono::seconds(20));
        if (!mapped) {
            std::fprintf(stderr, "run %d: no window within 20 s\n", run);
            endProcess(running);
            return 1;
        }
        firstWindow.push_back(Millis(*mapped - started).count());
        firstWindowCpu.push_back(cpuMillis(running));
        // Let the running copy settle (its service listens, its checks fail fast).
        ::usleep(300000);

        const Clock::time_point secondStarted = Clock::now();
        const pid_t second = spawnClient(home, port, "bench");
        const auto handedOver = waitForMappedWindow(display, running, std::chrono::seconds(20));
        int status = 0;
        ::waitpid(second, &status, 0);
        const Clock::time_point secondEnded = Clock::now();
        if (!handedOver || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "run %d: the hand-over failed\n", run);
            endProcess(running);
            return 1;
        }
        handOver.push_back(Millis(*handedOver - secondStarted).count());
        secondExit.push_back(Millis(secondEnded - secondStarted).count());

        // Closing the last window ends the program with code 0.
        const Clock::time_point closing = Clock::now();
        closeWindows(display, running);
        const std::optional<int> code = waitForExit(running, std::chrono::seconds(10));
        if (code != 0) {
            std::fprintf(stderr, "run %d: closing every window did not end the program with 0 (%d)\n", run,
                         code ? *code : -1);
            endProcess(running);
            XCloseDisplay(display);
            return 1;
        }
        shutDown.push_back(Millis(Clock::now() - closing).count());
        const char* rm[] = {"/usr/bin/rm", "-rf", home.c_str(), nullptr};
        pid_t cleaner = 0;
        if (posix_spawn(&cleaner, rm[0], nullptr, nullptr, const_cast<char**>(rm), environ) == 0) {
            ::waitpid(cleaner, nullptr, 0);
        }
    }
    XCloseDisplay(display);

    const double first = median(firstWindow);
    const double over = median(handOver);
    std::printf("runs: %d\n", runs);
    std::printf("first window mapped:   median %7.1f ms (target < %.0f ms)\n", first, kFirstWindowTargetMs);
    std::printf("  its CPU time by then: median %7.1f ms\n", median(firstWindowCpu));
    std::printf("hand-over, new window: median %7.1f ms (target < %.0f ms)\n", over, kHandOverTargetMs);
    std::printf("second start ended:    median %7.1f ms\n", median(secondExit));
    std::printf("windows closed to exit: median %6.1f ms (exit code 0)\n", median(shutDown));
    return first < kFirstWindowTargetMs && over < kHandOverTargetMs ? 0 : 1;
}
