// The real program, qevremotedesk, against FreeRDP's X11 client (xfreerdp)
// and, where it is installed, Remmina, all showing one FreeRDP shadow server
// whose screen is repainted every 50 ms in the next colour of a palette.
//
// The program runs its whole road: its login page on a fresh HOME, the fake
// cloud service (fake_service_main) signing it in with one remote desktop,
// the fake platform and host agent of the local stack (local_stack_main
// --rdp-port) passing its RDP connection on to the shadow server. Each
// client runs alone on a fresh X server of its own under the same window
// manager (openbox, undecorated: a maximised window covers the screen, so
// each client shows the remote desktop 1:1), taking turns for a number of
// rounds of a fixed length. Rows:
//   - CPU while the session runs (from the first full frame to the round's
//     end) and peak RSS (VmHWM), per client;
//   - process start to the first full frame; for the program also Return on
//     the password to the first full frame;
//   - a scaled window: the program under a decorating window manager, whose
//     title bar makes the maximised session window smaller than the desktop,
//     measured side by side with an unscaled twin over the same seconds (on
//     a shared machine the load moves between turns by more than the
//     scaled paint costs);
//   - two sessions of the program at once (a second start opens another
//     login window in the running copy);
//   - open/close cycles: sessions opened and closed one after the other in
//     one process, its RSS, open descriptors and threads after each (the
//     first and the last once Qt's thread pool has ended its idle threads);
//   - a large uncompressed update: the local stack's own host repaints the
//     whole desktop in uncompressed bitmaps on command, and the time until
//     the program shows it is measured.
// Frames are seen from outside the same way for every client: five
// full-width rows of its screen are read every 5 ms, and a frame is shown
// when all of them show one palette colour different from the last one.
//
//   client_vs_xfreerdp [--rounds N] [--seconds S] [--size WxH] [--cycles N]
//                      [--updates N] [--shots DIR] [--program PATH]
//
// --program runs another build of qevremotedesk (an earlier one, to compare).
//
// Targets (printed with the table): program CPU at most 1.0x xfreerdp's, and
// at 1024x768, where Remmina is installed, at most 0.6x Remmina's;
// Return to the first full frame under 1.5 s, and the program's start to its
// first full frame at most xfreerdp's plus the sign-in (start to Return);
// peak RSS at most xfreerdp's + 30 MiB; the scaled window at most 1.1x its
// unscaled twin's CPU; no growth over the cycles (descriptors and threads
// 0, RSS at most 4 MiB of allocator slack between the first cycle and the
// last).
// Exits 1 when a target is missed, 2 when something could not be measured.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_child.h"
#include "child_command.h"
#include "display_probe.h"
#include "process_usage.h"
#include "rdp_shadow_server.h"
#include "screen_painter.h"
#include "screen_palette.h"
#include "xdisplay/VirtualDisplay.h"
#include "window_manager.h"
#include "x_windows.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kCpuRatioTarget = 1.0;
// Against Remmina at the size where hosts send 16-bit bitmaps.
constexpr double kRemminaCpuRatioTarget = 0.6;
constexpr int kRemminaTargetWidth = 1024;
constexpr int kRemminaTargetHeight = 768;
constexpr double kRssMarginTargetMb = 30;
constexpr double kReturnToFrameTargetMs = 1500;
constexpr double kScaledRatioTarget = 1.1;
constexpr double kCycleRssSlackMb = 4;
constexpr auto kRepaintPeriod = 50ms;
constexpr auto kSamplePeriod = 5ms;
constexpr auto kFrameTimeout = 60s;
constexpr auto kWindowTimeout = 60s;
// QThreadPool's default expiry of an idle thread (30 s), and a margin.
constexpr auto kThreadPoolIdle = 32s;

// Where a user clicks on the login and selection pages, relative to the
// main window (as the end-to-end tests click them).
constexpr int kAccountX = 182, kAccountY = 161;
constexpr int kPasswordX = 182, kPasswordY = 201;
constexpr int kEntryX = 222, kEntryY = 153;
constexpr int kEnterX = 222, kEnterY = 218;
constexpr int kDropDownX = 102, kDropDownY = 193, kDropDownStep = 33;
const char kLoginTitle[] = "^登录$";
const char kSessionTitle[] = "^K100[12]";

std::atomic<bool> g_interrupted{false};

struct Options {
    int rounds = 3;
    int seconds = 20;
    int width = 1024;
    int height = 768;
    int cycles = 20;
    int updates = 20;
    std::string shots = "/tmp/client_vs_xfreerdp";
    // Another build of the program, to compare with (its peers stay these).
    std::string program = QEV_CLIENT_PROGRAM;
};

double millisSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string tailOf(const std::string& text)
{
    return text.size() > 1500 ? text.substr(text.size() - 1500) : text;
}

bool remminaAvailable()
{
    if (!rdptest::haveProgram("remmina")) {
        return false;
    }
    std::error_code error;
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu/remmina/plugins", "/usr/lib/remmina/plugins"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().filename().string().find("rdp") != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

long residentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

int openDescriptors(pid_t pid)
{
    std::error_code error;
    int count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return error ? -1 : count;
}

int threadsOf(pid_t pid)
{
    std::error_code error;
    int count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return error ? -1 : count;
}

// The servers every client shares: the shadow server with its painter, the
// fake cloud service (one remote desktop, and one with two), and the local
// stack whose agent sends connections to the shadow server.
struct Stage {
    Options options;
    std::string scratch;
    bool remmina = false;
    rdptest::ShadowServer server;
    ScreenPainter painter;
    BenchChild serviceOne;
    BenchChild serviceTwo;
    BenchChild relayStack;
    std::string urlOne;
    std::string urlTwo;
    std::string relayPlatformPort;
    int homes = 0;

    std::string newHome()
    {
        const std::string home = scratch + "/home-" + std::to_string(++homes);
        ::mkdir(home.c_str(), 0700);
        ::mkdir((home + "/runtime").c_str(), 0700);
        return home;
    }
};

std::string desktopEntry(const char* id)
{
    return std::string("{\"connect_id\": \"") + id +
           "\", \"connect_remark\": \"bench\", \"connect_code\": \"c\", \"secret_key\": \"s\"}";
}

std::string scenario(const std::vector<const char*>& desktops)
{
    std::string list;
    for (const char* id : desktops) {
        list += (list.empty() ? "" : ", ") + desktopEntry(id);
    }
    return "{\"/service/qevrdp/client_login\": {\"encipher\": true, \"body\": {\"Result\": 200, \"Msg\": \"\", "
           "\"Data\": {\"uid\": 1001, \"access_token\": \"\", \"refresh_token\": \"\", \"connect_list\": [" +
           list +
           "]}}},\n"
           "\"/service/qevrdp/client_sub_connect\": {\"encipher\": true, \"body\": {\"Result\": 200, \"Msg\": \"\", "
           "\"Data\": {}}}}\n";
}

bool startService(Stage& s, BenchChild& service, const std::vector<const char*>& desktops, const std::string& name,
                  std::string& url)
{
    const std::string file = s.scratch + "/" + name + ".json";
    std::ofstream(file) << scenario(desktops);
    if (!service.start({QEV_FAKE_SERVICE_PROGRAM, "--scenario", file}, {}, s.scratch + "/" + name + ".log") ||
        !service.waitForLine("QEV_SERVICE_BASE_URL=", 30s, &url)) {
        std::printf("the fake service did not start: %s\n", tailOf(service.output()).c_str());
        return false;
    }
    return true;
}

// A local stack; its platform port once it is ready.
bool startStack(Stage& s, BenchChild& stack, const std::vector<std::string>& options, const std::string& name,
                std::string& platformPort)
{
    std::vector<std::string> argv{QEV_LOCAL_STACK_PROGRAM};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!stack.start(argv, {}, s.scratch + "/" + name + ".log") ||
        !stack.waitForLine("QEV_ENGINE_PRIVATE_PLATFORM_PORT=", 30s, &platformPort) ||
        !stack.waitForLine("LOCAL_STACK_READY", 30s)) {
        std::printf("the local stack did not start: %s\n", tailOf(stack.output()).c_str());
        return false;
    }
    return true;
}

// One client's X server, window manager and the probe of its screen.
struct ClientDisplay {
    VirtualDisplay x;
    WindowManager wm;
    DisplayProbe probe;
    std::string error;

    bool start(const Stage& s, bool decorated)
    {
        if (!x.start(s.options.width, s.options.height)) {
            error = x.error();
            return false;
        }
        if (!wm.start(x.name(), decorated, s.scratch)) {
            error = "openbox did not start on " + x.name();
            return false;
        }
        if (!probe.open(x.name())) {
            error = "cannot open " + x.name();
            return false;
        }
        probe.clear(kClearedDisplayColour);
        return true;
    }
    std::string name() const { return x.name(); }
};

// What one client did in one run.
struct SideRun {
    bool measured = false;
    std::string error;
    double startToFrameMs = -1;
    double returnToFrameMs = -1; // the program only
    double signInMs = -1;        // the program: its start to Return
    double cpuSeconds = 0;       // from the first full frame to the end
    double sessionSeconds = 0;
    double peakMb = 0;
    int framesShown = 0;
};

// Waits for a full frame on the screen; the time it came, or false.
bool waitForFullFrame(DisplayProbe& probe, BenchChild& client, Clock::time_point& at, int& colour)
{
    const auto deadline = Clock::now() + kFrameTimeout;
    while (Clock::now() < deadline && !g_interrupted && client.running()) {
        colour = probe.fullFrameColour();
        if (colour >= 0) {
            at = Clock::now();
            return true;
        }
        std::this_thread::sleep_for(kSamplePeriod);
    }
    return false;
}

// From the first full frame on: frames shown, CPU and peak RSS over the
// round's length.
void measureSession(const Stage& s, DisplayProbe& probe, BenchChild& client, int firstColour, SideRun& run,
                    const std::string& shot)
{
    ProcessUsage before;
    readProcessUsage(client.pid(), before);
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(s.options.seconds);
    int last = firstColour;
    bool shotTaken = shot.empty();
    auto next = start;
    while (Clock::now() < end && !g_interrupted) {
        const int colour = probe.fullFrameColour();
        if (colour >= 0 && colour != last) {
            ++run.framesShown;
            last = colour;
        }
        if (!shotTaken && Clock::now() >= start + (end - start) / 2) {
            shotTaken = true;
            if (probe.screenshot(shot)) {
                std::printf("  screenshot: %s\n", shot.c_str());
            }
        }
        next += kSamplePeriod;
        std::this_thread::sleep_until(next);
    }
    ProcessUsage after;
    if (!readProcessUsage(client.pid(), after)) {
        run.error = "cannot read /proc of the client";
        return;
    }
    run.sessionSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuSeconds = after.cpuSeconds - before.cpuSeconds;
    run.peakMb = static_cast<double>(after.maxResidentKb) / 1024.0;
    run.measured = true;
}

// The program's process on one display, started as a user starts it.
class Program {
public:
    Program(Stage& s, const std::string& display, const std::string& serviceUrl, const std::string& platformPort)
        : program_(s.options.program), display_(display)
    {
        const std::string home = s.newHome();
        environment_ = {"HOME=" + home,
                        "XDG_RUNTIME_DIR=" + home + "/runtime",
                        "DISPLAY=" + display,
                        "QT_QPA_PLATFORM=xcb",
                        "QEV_SERVICE_BASE_URL=" + serviceUrl,
                        "QEV_DOMAIN_LIST_URL=" + serviceUrl + "/qev/qevcloud/qevcloud_domain.txt",
                        "QEV_LOG_UPLOAD_URL=" + serviceUrl + "/log/upload",
                        "QEV_INSTANCE_FIRST_PORT=" + std::to_string(rdptest::freeTcpPort()),
                        "QEV_ENGINE_PRIVATE_PLATFORM_ADDR=127.0.0.1",
                        "QEV_ENGINE_PRIVATE_PLATFORM_PORT=" + platformPort};
        log_ = home + "/program.log";
    }

    bool start()
    {
        startedAt_ = Clock::now();
        return process_.start({program_}, environment_, log_);
    }
    // A second start: the running copy opens another login window.
    bool startAgain() { return runToEnd({program_}, environment_, 30s) == 0; }

    // Signs in on the login window (desktop: which entry of the selection
    // page; -1 when the account has one remote desktop and there is none).
    // Return is pressed at returnAt.
    bool signIn(const std::string& window, int desktop, Clock::time_point& returnAt)
    {
        if (!xwindows::click(display_, window, kAccountX, kAccountY) || !xwindows::type(display_, "bench") ||
            !xwindows::click(display_, window, kPasswordX, kPasswordY) || !xwindows::type(display_, "secret")) {
            return false;
        }
        returnAt = Clock::now();
        if (!xwindows::key(display_, "Return")) {
            return false;
        }
        if (desktop < 0) {
            return true;
        }
        // The selection page comes in the same window once the service has
        // answered (not timed: only the two-session row chooses).
        std::this_thread::sleep_for(2s);
        if (!xwindows::click(display_, window, kEntryX, kEntryY)) {
            return false;
        }
        std::this_thread::sleep_for(500ms);
        return xwindows::click(display_, window, kDropDownX, kDropDownY + kDropDownStep * desktop) &&
               xwindows::click(display_, window, kEnterX, kEnterY);
    }

    std::string waitForNewWindow(const char* title, const std::vector<std::string>& known = {})
    {
        return xwindows::waitForNew(display_, title, known, kWindowTimeout);
    }

    BenchChild& process() { return process_; }
    Clock::time_point startedAt() const { return startedAt_; }
    std::string log() { return tailOf(process_.output()); }

private:
    std::string program_;
    std::string display_;
    std::vector<std::string> environment_;
    std::string log_;
    BenchChild process_;
    Clock::time_point startedAt_;
};

// One program on a display of its own, signed in up to its first full frame.
struct ProgramTurn {
    ClientDisplay display;
    std::optional<Program> program;
    int colour = -1;

    bool open(Stage& s, bool decorated, SideRun& run)
    {
        if (!display.start(s, decorated)) {
            run.error = display.error;
            return false;
        }
        program.emplace(s, display.name(), s.urlOne, s.relayPlatformPort);
        if (!program->start()) {
            run.error = "the program did not start";
            return false;
        }
        const std::string login = program->waitForNewWindow(kLoginTitle);
        Clock::time_point returnAt;
        if (login.empty() || !program->signIn(login, -1, returnAt)) {
            run.error = "no login window to sign in on; the program's output:\n" + program->log();
            return false;
        }
        Clock::time_point frameAt;
        if (!waitForFullFrame(display.probe, program->process(), frameAt, colour)) {
            run.error = "the program never showed a full frame; its output:\n" + program->log();
            return false;
        }
        run.startToFrameMs = std::chrono::duration<double, std::milli>(frameAt - program->startedAt()).count();
        run.returnToFrameMs = std::chrono::duration<double, std::milli>(frameAt - returnAt).count();
        run.signInMs = std::chrono::duration<double, std::milli>(returnAt - program->startedAt()).count();
        return true;
    }

    void measure(Stage& s, SideRun& run, const std::string& shot)
    {
        measureSession(s, display.probe, program->process(), colour, run, shot);
    }
};

SideRun runProgram(Stage& s, bool decorated, const std::string& shot)
{
    SideRun run;
    ProgramTurn turn;
    if (turn.open(s, decorated, run)) {
        turn.measure(s, run, shot);
    }
    return run;
}

// The scaled window and an unscaled twin, measured over the same seconds:
// on a shared machine the load moves from one turn to the next by more than
// the scaled paint costs, while two programs side by side see the same load
// and the same frames of the one server.
struct ScaledPair {
    SideRun scaled;
    SideRun twin;
};

ScaledPair runScaledPair(Stage& s, const std::string& shot)
{
    ScaledPair pair;
    ProgramTurn scaled, twin;
    if (!scaled.open(s, true, pair.scaled)) {
        return pair;
    }
    if (!twin.open(s, false, pair.twin)) {
        pair.scaled.error = "its unscaled twin: " + pair.twin.error;
        return pair;
    }
    std::thread twinThread([&] { twin.measure(s, pair.twin, ""); });
    scaled.measure(s, pair.scaled, shot);
    twinThread.join();
    return pair;
}

std::string remminaFile(const Stage& s, const std::string& home)
{
    const std::string folder = home + "/.config/remmina";
    std::filesystem::create_directories(folder);
    // No floating tool bar over the remote screen in full screen.
    std::ofstream(folder + "/remmina.pref") << "[remmina_pref]\nfullscreen_toolbar_visibility=2\n"
                                               "toolbar_pin_down=0\nconfirm_close=0\n";
    const std::string file = home + "/bench.remmina";
    std::ofstream(file) << "[remmina]\nname=bench\nprotocol=RDP\nserver=127.0.0.1:" << s.server.port()
                        << "\nusername=bench\ndomain=\ncolordepth=16\nquality=0\nnetwork=modem\nresolution_mode=0"
                        << "\nresolution_width=" << s.options.width << "\nresolution_height=" << s.options.height
                        << "\nscale=0\nviewmode=4\ndisableclipboard=1\nsound=off\ncert_ignore=1"
                        << "\nignore-tls-errors=1\ndisableautoreconnect=1\nglyph-cache=0\n";
    return file;
}

SideRun runOther(Stage& s, bool remmina, const std::string& shot)
{
    SideRun run;
    ClientDisplay display;
    if (!display.start(s, false)) {
        run.error = display.error;
        return run;
    }
    const std::string home = s.newHome();
    std::vector<std::string> argv;
    if (remmina) {
        argv = {"remmina", "-c", remminaFile(s, home)};
    } else {
        // What the engine asks for: 16 bits per pixel, the modem connection
        // type, the software GDI, a sound channel with no output and no
        // clipboard (not /nsc: FreeRDP's command line turns any NSCodec
        // session into 32 bits per pixel).
        argv = {"xfreerdp",
                "/v:127.0.0.1:" + std::to_string(s.server.port()),
                "/size:" + std::to_string(s.options.width) + "x" + std::to_string(s.options.height),
                "/bpp:16",
                "/network:modem",
                "/gdi:sw",
                "/sound:sys:fake",
                "-clipboard",
                "/cert:ignore",
                "/log-level:WARN"};
    }
    BenchChild client;
    const auto start = Clock::now();
    if (!client.start(argv, {"HOME=" + home, "XDG_RUNTIME_DIR=" + home + "/runtime", "DISPLAY=" + display.name()},
                      home + "/client.log")) {
        run.error = "it did not start";
        return run;
    }
    Clock::time_point frameAt;
    int colour = -1;
    if (!waitForFullFrame(display.probe, client, frameAt, colour)) {
        run.error = "it never showed a full frame; its output:\n" + tailOf(client.output());
        return run;
    }
    run.startToFrameMs = std::chrono::duration<double, std::milli>(frameAt - start).count();
    measureSession(s, display.probe, client, colour, run, shot);
    return run;
}

// Two sessions of one program at once: CPU over the round's length.
SideRun runTwoSessions(Stage& s)
{
    SideRun run;
    ClientDisplay display;
    if (!display.start(s, false)) {
        run.error = display.error;
        return run;
    }
    Program program(s, display.name(), s.urlTwo, s.relayPlatformPort);
    std::vector<std::string> sessions;
    if (!program.start()) {
        run.error = "the program did not start";
        return run;
    }
    for (int desktop = 0; desktop < 2; ++desktop) {
        const std::string login = program.waitForNewWindow(kLoginTitle);
        Clock::time_point returnAt;
        if (login.empty() || !program.signIn(login, desktop, returnAt)) {
            run.error = "no login window for session " + std::to_string(desktop + 1) + "\n" + program.log();
            return run;
        }
        const std::string session = program.waitForNewWindow(kSessionTitle, sessions);
        if (session.empty()) {
            run.error = "session " + std::to_string(desktop + 1) + " did not open\n" + program.log();
            return run;
        }
        sessions.push_back(session);
        if (desktop == 0 && !program.startAgain()) {
            run.error = "the second start failed";
            return run;
        }
    }
    Clock::time_point frameAt;
    int colour = -1;
    if (!waitForFullFrame(display.probe, program.process(), frameAt, colour)) {
        run.error = "no full frame with two sessions\n" + program.log();
        return run;
    }
    measureSession(s, display.probe, program.process(), colour, run, "");
    return run;
}

struct Cycles {
    bool measured = false;
    std::string error;
    std::vector<long> residentKb; // after each cycle
    std::vector<int> descriptors;
    std::vector<int> threads;
};

// Sessions opened and closed one after the other in one process: a second
// start opens the next login window while the session is up, then the
// session window is closed.
Cycles runCycles(Stage& s)
{
    Cycles c;
    ClientDisplay display;
    if (!display.start(s, false)) {
        c.error = display.error;
        return c;
    }
    Program program(s, display.name(), s.urlOne, s.relayPlatformPort);
    if (!program.start()) {
        c.error = "the program did not start";
        return c;
    }
    std::vector<std::string> logins;
    for (int cycle = 0; cycle < s.options.cycles && !g_interrupted; ++cycle) {
        const std::string login = program.waitForNewWindow(kLoginTitle, logins);
        logins.push_back(login);
        Clock::time_point returnAt;
        if (login.empty() || !program.signIn(login, -1, returnAt)) {
            c.error = "cycle " + std::to_string(cycle + 1) + ": no login window\n" + program.log();
            return c;
        }
        const std::string session = program.waitForNewWindow(kSessionTitle);
        Clock::time_point frameAt;
        int colour = -1;
        if (session.empty() || !waitForFullFrame(display.probe, program.process(), frameAt, colour)) {
            c.error = "cycle " + std::to_string(cycle + 1) + ": no session\n" + program.log();
            return c;
        }
        if (!program.startAgain() || !xwindows::close(display.name(), session) ||
            !xwindows::waitForGone(display.name(), kSessionTitle, session, kWindowTimeout)) {
            c.error = "cycle " + std::to_string(cycle + 1) + ": the session did not close\n" + program.log();
            return c;
        }
        // The connection's log-off runs after the window went. The first
        // and the last cycle, which are compared, also wait for Qt's global
        // thread pool (the session window's image conversions) to end its
        // idle threads, each with its own event descriptor: how many it
        // keeps depends only on how many conversions overlapped lately.
        const bool compared = cycle == 0 || cycle + 1 == s.options.cycles;
        std::this_thread::sleep_for(compared ? kThreadPoolIdle : 1500ms);
        c.residentKb.push_back(residentKb(program.process().pid()));
        c.descriptors.push_back(openDescriptors(program.process().pid()));
        c.threads.push_back(threadsOf(program.process().pid()));
        display.probe.clear(kClearedDisplayColour);
    }
    c.measured = !g_interrupted;
    return c;
}

struct Updates {
    bool measured = false;
    std::string error;
    std::vector<double> latenciesMs;
    double cpuMsPerUpdate = 0;
};

// The local stack's own host repaints the whole desktop in uncompressed
// bitmaps, one palette colour after the other.
Updates runUpdates(Stage& s)
{
    Updates u;
    BenchChild stack;
    std::string platformPort;
    const std::string first = [] {
        char hex[8];
        std::snprintf(hex, sizeof(hex), "%06X", kScreenPalette[0]);
        return std::string(hex);
    }();
    if (!startStack(s, stack, {"--paint", first}, "update-stack", platformPort)) {
        u.error = "the local stack did not start";
        return u;
    }
    ClientDisplay display;
    if (!display.start(s, false)) {
        u.error = display.error;
        return u;
    }
    Program program(s, display.name(), s.urlOne, platformPort);
    Clock::time_point returnAt;
    Clock::time_point frameAt;
    int colour = -1;
    if (!program.start()) {
        u.error = "the program did not start";
        return u;
    }
    const std::string login = program.waitForNewWindow(kLoginTitle);
    if (login.empty() || !program.signIn(login, -1, returnAt) ||
        !waitForFullFrame(display.probe, program.process(), frameAt, colour)) {
        u.error = "no session with the local stack's host\n" + program.log();
        return u;
    }
    ProcessUsage before;
    readProcessUsage(program.process().pid(), before);
    for (int i = 1; i <= s.options.updates && !g_interrupted; ++i) {
        const int want = i % kScreenPaletteSize;
        char command[32];
        std::snprintf(command, sizeof(command), "paint %06X", kScreenPalette[want]);
        const auto sent = Clock::now();
        stack.writeLine(command);
        const auto deadline = sent + 20s;
        while (display.probe.fullFrameColour() != want && Clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        if (Clock::now() >= deadline) {
            u.error = "update " + std::to_string(i) + " was never shown\n" + program.log();
            return u;
        }
        u.latenciesMs.push_back(millisSince(sent));
        stack.waitForLine("ok paint", 20s);
    }
    ProcessUsage after;
    readProcessUsage(program.process().pid(), after);
    u.cpuMsPerUpdate = (after.cpuSeconds - before.cpuSeconds) * 1000 / std::max<size_t>(1, u.latenciesMs.size());
    u.measured = true;
    return u;
}

struct Column {
    std::vector<SideRun> runs;
    // A session that ended or stopped after its first frame costs nothing
    // and would flatter its column: its CPU and frames are left out.
    double cpu() const
    {
        double sum = 0, seconds = 0;
        for (const SideRun& r : runs) {
            if (r.framesShown == 0) {
                continue;
            }
            sum += r.cpuSeconds;
            seconds += r.sessionSeconds;
        }
        return seconds > 0 ? sum / seconds : 0; // CPU seconds per second
    }
    int stopped() const
    {
        return static_cast<int>(
            std::count_if(runs.begin(), runs.end(), [](const SideRun& r) { return r.framesShown == 0; }));
    }
    bool allStopped() const { return stopped() == static_cast<int>(runs.size()); }
    double peakMb() const
    {
        double peak = 0;
        for (const SideRun& r : runs) {
            peak = std::max(peak, r.peakMb);
        }
        return peak;
    }
    double startToFrame() const
    {
        std::vector<double> v;
        for (const SideRun& r : runs) {
            v.push_back(r.startToFrameMs);
        }
        return median(v);
    }
    double returnToFrame() const
    {
        std::vector<double> v;
        for (const SideRun& r : runs) {
            v.push_back(r.returnToFrameMs);
        }
        return median(v);
    }
    double signIn() const
    {
        std::vector<double> v;
        for (const SideRun& r : runs) {
            v.push_back(r.signInMs);
        }
        return median(v);
    }
    double framesPerSecond() const
    {
        double frames = 0, seconds = 0;
        for (const SideRun& r : runs) {
            if (r.framesShown == 0) {
                continue;
            }
            frames += r.framesShown;
            seconds += r.sessionSeconds;
        }
        return seconds > 0 ? frames / seconds : 0;
    }
};

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

bool reportRun(const char* name, int round, const SideRun& r)
{
    if (!r.measured) {
        std::printf("round %d  %s: %s\n", round, name, r.error.c_str());
        return false;
    }
    std::printf("round %d  %-10s CPU %5.1f %% of a core  peak RSS %6.1f MiB  start to first full frame %7.1f ms", round,
                name, r.sessionSeconds > 0 ? 100 * r.cpuSeconds / r.sessionSeconds : 0, r.peakMb, r.startToFrameMs);
    if (r.returnToFrameMs >= 0) {
        std::printf("  Return to first full frame %7.1f ms", r.returnToFrameMs);
    }
    std::printf("  frames shown %.1f/s\n", r.sessionSeconds > 0 ? r.framesShown / r.sessionSeconds : 0);
    if (r.framesShown == 0) {
        std::printf("  WARNING: no frame after the first: the session ended or stopped (see its screenshot)\n");
    }
    std::fflush(stdout);
    return true;
}

// What the shadow server said last, for a run that stopped: whether it
// dropped the client, and why.
void reportServerTail(const Stage& s)
{
    const std::vector<std::string> messages = s.server.logMessages();
    const size_t shown = std::min<size_t>(messages.size(), 8);
    std::printf("  the shadow server's last %zu messages:\n", shown);
    for (size_t i = messages.size() - shown; i < messages.size(); ++i) {
        std::printf("    %s\n", messages[i].c_str());
    }
    std::fflush(stdout);
}

int compare(Stage& s)
{
    const Options& o = s.options;
    std::printf("client_vs_xfreerdp: desktop %dx%d, %d rounds of %d s per client, the server's screen repainted "
                "every %lld ms; Remmina %s\n",
                o.width, o.height, o.rounds, o.seconds, static_cast<long long>(kRepaintPeriod.count()),
                s.remmina ? "installed" : "not installed (its column is skipped)");
    std::fflush(stdout);
    Column program, scaled, twin, xfreerdp, remmina;
    for (int round = 1; round <= o.rounds && !g_interrupted; ++round) {
        // Turns rotate, so that no client always goes first.
        std::vector<int> order{0, 1, 2, 3};
        std::rotate(order.begin(), order.begin() + (round - 1) % 4, order.end());
        for (int side : order) {
            const std::string shot = round == 1 ? o.shots + "/" + std::to_string(o.width) + "x" +
                                                      std::to_string(o.height) + "-" + std::to_string(side) + ".png"
                                                : "";
            bool ok = true;
            if (side == 0) {
                ok = reportRun("program", round, program.runs.emplace_back(runProgram(s, false, shot)));
            } else if (side == 1) {
                ScaledPair pair = runScaledPair(s, shot);
                ok = reportRun("scaled", round, scaled.runs.emplace_back(pair.scaled)) &&
                     reportRun("its twin", round, twin.runs.emplace_back(pair.twin));
            } else if (side == 2) {
                ok = reportRun("xfreerdp", round, xfreerdp.runs.emplace_back(runOther(s, false, shot)));
            } else if (s.remmina) {
                ok = reportRun("Remmina", round, remmina.runs.emplace_back(runOther(s, true, shot)));
            }
            if (!ok) {
                return 2;
            }
            const Column* column = side == 0 ? &program : side == 1 ? &scaled : side == 2 ? &xfreerdp : &remmina;
            if (!column->runs.empty() && column->runs.back().framesShown == 0) {
                reportServerTail(s);
            }
        }
    }
    const SideRun two = runTwoSessions(s);
    if (!reportRun("2 sessions", 1, two)) {
        return 2;
    }
    const Cycles cycles = runCycles(s);
    if (!cycles.measured) {
        std::printf("open/close cycles: %s\n", cycles.error.c_str());
        return 2;
    }
    const Updates updates = runUpdates(s);
    if (!updates.measured) {
        std::printf("large uncompressed update: %s\n", updates.error.c_str());
        return 2;
    }
    if (g_interrupted) {
        return 2;
    }

    const double cpuRatio = xfreerdp.cpu() > 0 ? program.cpu() / xfreerdp.cpu() : 0;
    const bool cpuMet = !program.allStopped() && !xfreerdp.allStopped() && cpuRatio <= kCpuRatioTarget;
    const bool remminaTargetApplies = s.remmina && o.width == kRemminaTargetWidth && o.height == kRemminaTargetHeight;
    const double remminaRatio = remmina.cpu() > 0 ? program.cpu() / remmina.cpu() : 0;
    const bool remminaMet = !remminaTargetApplies ||
                            (!program.allStopped() && !remmina.allStopped() && remminaRatio <= kRemminaCpuRatioTarget);
    const double rssMargin = program.peakMb() - xfreerdp.peakMb();
    const bool rssMet = rssMargin <= kRssMarginTargetMb;
    const bool returnMet = program.returnToFrame() < kReturnToFrameTargetMs;
    const double startMargin = program.startToFrame() - program.signIn() - xfreerdp.startToFrame();
    const bool startMet = startMargin <= 0;
    const double scaledRatio = twin.cpu() > 0 ? scaled.cpu() / twin.cpu() : 0;
    const bool scaledMet = !scaled.allStopped() && !twin.allStopped() && scaledRatio <= kScaledRatioTarget;
    const double rssGrowthMb = static_cast<double>(cycles.residentKb.back() - cycles.residentKb.front()) / 1024.0;
    const int fdGrowth = cycles.descriptors.back() - cycles.descriptors.front();
    const int threadGrowth = cycles.threads.back() - cycles.threads.front();
    const bool cyclesMet = fdGrowth <= 0 && threadGrowth <= 0 && rssGrowthMb <= kCycleRssSlackMb;
    const double twoRatio =
        program.cpu() > 0 && two.sessionSeconds > 0 ? (two.cpuSeconds / two.sessionSeconds) / program.cpu() : 0;

    char remminaCpu[32] = "-", remminaRss[32] = "-", remminaStart[32] = "-";
    if (s.remmina) {
        std::snprintf(remminaCpu, sizeof(remminaCpu), "%.1f %%", 100 * remmina.cpu());
        std::snprintf(remminaRss, sizeof(remminaRss), "%.1f", remmina.peakMb());
        std::snprintf(remminaStart, sizeof(remminaStart), "%.0f", remmina.startToFrame());
    }
    std::printf("\n%dx%d, over %d rounds (medians of times, CPU as a share of one core while a session runs):\n",
                o.width, o.height, o.rounds);
    std::printf("| measure | program | xfreerdp | Remmina | target | |\n|---|---|---|---|---|---|\n");
    std::printf("| CPU | %.1f %% (%.2fx xfreerdp) | %.1f %% | %s | at most 1.0x xfreerdp | %s |\n", 100 * program.cpu(),
                cpuRatio, 100 * xfreerdp.cpu(), remminaCpu, verdict(cpuMet));
    if (remminaTargetApplies) {
        std::printf("| CPU against Remmina | %.2fx Remmina | - | %s | at most %.1fx Remmina | %s |\n", remminaRatio,
                    remminaCpu, kRemminaCpuRatioTarget, verdict(remminaMet));
    }
    std::printf("| frames shown per s | %.1f | %.1f | %.1f | (for the record) | |\n", program.framesPerSecond(),
                xfreerdp.framesPerSecond(), s.remmina ? remmina.framesPerSecond() : 0.0);
    std::printf("| runs that stopped after the first frame (left out of CPU and frames) | %d of %zu (scaled %d of "
                "%zu, its twin %d of %zu) | %d of %zu | %d of %zu | none | %s |\n",
                program.stopped(), program.runs.size(), scaled.stopped(), scaled.runs.size(), twin.stopped(),
                twin.runs.size(), xfreerdp.stopped(), xfreerdp.runs.size(), remmina.stopped(), remmina.runs.size(),
                verdict(program.stopped() + scaled.stopped() + twin.stopped() == 0));
    std::printf("| peak RSS MiB | %.1f (%+.1f) | %.1f | %s | at most xfreerdp + %.0f | %s |\n", program.peakMb(),
                rssMargin, xfreerdp.peakMb(), remminaRss, kRssMarginTargetMb, verdict(rssMet));
    std::printf("| start to first full frame ms | %.0f (sign-in %.0f of it) | %.0f | %s | at most xfreerdp + "
                "sign-in | %s |\n",
                program.startToFrame(), program.signIn(), xfreerdp.startToFrame(), remminaStart, verdict(startMet));
    std::printf("| Return to first full frame ms | %.0f | - | - | under %.0f | %s |\n", program.returnToFrame(),
                kReturnToFrameTargetMs, verdict(returnMet));
    std::string pairRatios;
    for (size_t i = 0; i < scaled.runs.size() && i < twin.runs.size(); ++i) {
        const SideRun& a = scaled.runs[i];
        const SideRun& b = twin.runs[i];
        if (a.framesShown > 0 && b.framesShown > 0 && b.cpuSeconds > 0) {
            char ratio[16];
            std::snprintf(ratio, sizeof(ratio), "%.2f",
                          (a.cpuSeconds / a.sessionSeconds) / (b.cpuSeconds / b.sessionSeconds));
            pairRatios += (pairRatios.empty() ? "" : ", ") + std::string(ratio);
        }
    }
    std::printf("| scaled window (title bar) CPU | %.1f %% (%.2fx its unscaled twin %.1f %% alongside; rounds %s) | - "
                "| - | at most %.1fx | %s |\n",
                100 * scaled.cpu(), scaledRatio, 100 * twin.cpu(), pairRatios.c_str(), kScaledRatioTarget,
                verdict(scaledMet));
    std::printf("| two sessions at once CPU | %.1f %% (%.2fx one) | - | - | (for the record) | |\n",
                two.sessionSeconds > 0 ? 100 * two.cpuSeconds / two.sessionSeconds : 0, twoRatio);
    std::printf("| %zu open/close cycles | RSS %+.1f MiB, %+d fds, %+d threads from cycle 1 to %zu (RSS %.1f MiB "
                "after the last) | (one process per session) | - | no growth (RSS within %.0f MiB) | %s |\n",
                cycles.residentKb.size(), rssGrowthMb, fdGrowth, threadGrowth, cycles.residentKb.size(),
                static_cast<double>(cycles.residentKb.back()) / 1024.0, kCycleRssSlackMb, verdict(cyclesMet));
    std::printf("| large uncompressed update (whole desktop) | shown after %.0f ms (median of %zu), CPU %.1f ms "
                "each | - | - | (for the record) | |\n",
                median(updates.latenciesMs), updates.latenciesMs.size(), updates.cpuMsPerUpdate);
    std::fflush(stdout);
    const bool noneStopped = program.stopped() + scaled.stopped() + twin.stopped() == 0;
    return cpuMet && remminaMet && rssMet && returnMet && startMet && scaledMet && cyclesMet && noneStopped ? 0 : 1;
}

bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--rounds" && hasValue) {
            o.rounds = std::atoi(argv[++i]);
        } else if (arg == "--seconds" && hasValue) {
            o.seconds = std::atoi(argv[++i]);
        } else if (arg == "--size" && hasValue) {
            std::sscanf(argv[++i], "%dx%d", &o.width, &o.height);
        } else if (arg == "--cycles" && hasValue) {
            o.cycles = std::atoi(argv[++i]);
        } else if (arg == "--updates" && hasValue) {
            o.updates = std::atoi(argv[++i]);
        } else if (arg == "--shots" && hasValue) {
            o.shots = argv[++i];
        } else if (arg == "--program" && hasValue) {
            o.program = argv[++i];
        } else {
            return false;
        }
    }
    return o.rounds > 0 && o.seconds > 0 && o.cycles >= 2 && o.updates > 0 && o.width >= 640 && o.height >= 480;
}

bool prepare(Stage& s)
{
    for (const char* program : {"xfreerdp", "Xvfb", "freerdp-shadow-cli", "import", "xdotool", "openbox"}) {
        if (!rdptest::haveProgram(program)) {
            std::printf("%s is not installed (./scripts/install-deps.sh; openbox: apt-get install openbox)\n", program);
            return false;
        }
    }
    s.remmina = remminaAvailable();
    rdptest::ShadowServer::Options serverOptions;
    serverOptions.width = s.options.width;
    serverOptions.height = s.options.height;
    if (!s.server.start(serverOptions)) {
        std::printf("shadow server: %s\n", s.server.error().c_str());
        return false;
    }
    if (!s.painter.start(s.server.display(), kRepaintPeriod)) {
        std::printf("cannot paint on the server's display %s\n", s.server.display().c_str());
        return false;
    }
    std::filesystem::create_directories(s.options.shots);
    return startService(s, s.serviceOne, {"K1001"}, "service-one", s.urlOne) &&
           startService(s, s.serviceTwo, {"K1001", "K1002"}, "service-two", s.urlTwo) &&
           startStack(s, s.relayStack, {"--rdp-port", std::to_string(s.server.port())}, "relay-stack",
                      s.relayPlatformPort);
}

void onInterrupt(int)
{
    g_interrupted = true;
}

} // namespace

int main(int argc, char** argv)
{
    Stage s;
    if (!parseOptions(argc, argv, s.options)) {
        std::printf("usage: %s [--rounds N] [--seconds S] [--size WxH] [--cycles N] [--updates N] [--shots DIR] "
                    "[--program PATH]\n",
                    argv[0]);
        return 2;
    }
    char scratch[] = "/tmp/client-vs-xfreerdp-XXXXXX";
    if (!::mkdtemp(scratch)) {
        return 2;
    }
    s.scratch = scratch;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    const int code = prepare(s) ? compare(s) : 2;
    s.painter.stop();
    s.relayStack.stop();
    s.serviceOne.stop();
    s.serviceTwo.stop();
    s.server.stop();
    std::error_code ignored;
    std::filesystem::remove_all(s.scratch, ignored);
    return code;
}
