// The program's session window against FreeRDP's own X11 client (xfreerdp):
// both connect to one FreeRDP shadow server whose screen is repainted every
// 50 ms in the next colour of a palette, each client on an X server of its
// own, taking turns for a number of rounds of a fixed length. For each client
// it prints the CPU time and the peak resident set of its process (from
// /proc, just before it is ended), the frames it showed and the time from its
// start to its first full frame, and the ratios against the targets: client
// CPU at most 1.2 times xfreerdp's, client peak RSS at most xfreerdp's plus
// 60 MB. Exits 1 when a target is missed, 2 when a side could not be measured.
//
// Frames are counted the same way for both sides, from outside: five
// full-width rows of the client's screen are read every 5 ms, and a frame is
// shown when all of them show one palette colour different from the last one
// counted. A partly drawn frame does not count, and neither does a frame
// replaced before the next look (a user would not have seen it either).
//
//   client_vs_xfreerdp [--rounds N] [--seconds S] [--size WxH] [--shots DIR]
//
// The client side runs as this program again with --client, so that its
// CPU time and memory are its own process's.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display_probe.h"
#include "process_usage.h"
#include "rdp_shadow_server.h"
#include "screen_painter.h"
#include "screen_palette.h"
#include "session_window_client.h"
#include "virtual_display.h"

extern char** environ;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kCpuRatioTarget = 1.2;
constexpr double kRssMarginTargetMb = 60;
constexpr auto kRepaintPeriod = 50ms;
constexpr auto kSamplePeriod = 5ms;
constexpr auto kPauseBetweenSides = 1s;

std::atomic<bool> g_interrupted{false};

struct Options {
    int rounds = 3;
    int seconds = 20;
    int width = 1024;
    int height = 768;
    std::string shots = "/tmp/client_vs_xfreerdp";
};

enum class Side { Client, Xfreerdp };

const char* nameOf(Side side)
{
    return side == Side::Client ? "client" : "xfreerdp";
}

struct SideRun {
    bool measured = false;
    std::string error;
    double cpuSeconds = 0;
    double maxResidentMb = 0;
    int framesShown = 0;
    int framesPainted = 0; // by the server meanwhile
    double firstFullFrameMs = -1;
    double displayCpuSeconds = 0; // the side's X server, for the record
};

struct Bench {
    Options options;
    std::string self;
    std::string scratch;
    rdptest::ShadowServer server;
    ScreenPainter painter;
    VirtualDisplay displays[2];
};

// xfreerdp with what the engine asks for: 16 bits per pixel, the modem
// connection type (no wallpaper, themes, animations, full-window drag or font
// smoothing), the software GDI, a sound channel with no output and no
// clipboard. Not /nsc: FreeRDP's command line turns any session with NSCodec
// into 32 bits per pixel, which the engine never asks for (it offers NSCodec
// at 16 bits, which the shadow server does not use: both clients receive
// interleaved bitmaps).
std::vector<std::string> xfreerdpCommand(const Bench& b)
{
    return {"xfreerdp",
            "/v:127.0.0.1:" + std::to_string(b.server.port()),
            "/size:" + std::to_string(b.options.width) + "x" + std::to_string(b.options.height),
            "/bpp:16",
            "/network:modem",
            "/gdi:sw",
            "/sound:sys:fake",
            "-clipboard",
            "/cert:ignore",
            "/log-level:WARN"};
}

// The shadow server sends NSCodec to a client that offers it once the
// multifragment size it proposes (16 KB per 64x64 tile, plus 16 KB) reaches
// what its NSCodec encoder needs unfragmented (0x3F0000 bytes). The engine
// offers NSCodec, xfreerdp at 16 bits cannot: from that size on the two
// receive different codecs.
bool codecsDiffer(int width, int height)
{
    const long tiles = static_cast<long>((width + 63) / 64) * ((height + 63) / 64);
    return tiles * 16384 + 16384 >= 0x3F0000;
}

std::vector<std::string> clientCommand(const Bench& b)
{
    return {b.self,
            "--client",
            std::to_string(b.server.port()),
            std::to_string(b.options.width),
            std::to_string(b.options.height),
            b.scratch + "/relay"};
}

// The child gets a HOME of its own in the scratch folder: xfreerdp keeps
// certificates under ~/.config, and neither side may touch the user's files.
// Everything is prepared before the fork: the painter's thread runs, so the
// child may only make system calls until it executes the program.
pid_t spawn(const std::vector<std::string>& argv, const std::string& display, const std::string& home,
            const std::string& logPath)
{
    ::mkdir(home.c_str(), 0700);
    std::vector<std::string> environment = {"HOME=" + home, "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "HOME" && name != "DISPLAY" && name != "QT_QPA_PLATFORM")
            environment.push_back(entry);
    }
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(log);
    return pid;
}

void endChild(pid_t pid)
{
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + 3s;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
}

std::string tailOf(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

double millisSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

SideRun runSide(Bench& b, Side side, int round, bool screenshot)
{
    SideRun run;
    VirtualDisplay& display = b.displays[side == Side::Client ? 0 : 1];
    DisplayProbe probe;
    if (!probe.open(display.name())) {
        run.error = "cannot open " + display.name();
        return run;
    }
    // What the previous round left on the screen must not count as a frame.
    probe.clear(kClearedDisplayColour);
    ProcessUsage displayBefore;
    readProcessUsage(display.pid(), displayBefore);

    const std::string log = b.scratch + "/" + nameOf(side) + "-" + std::to_string(round) + ".log";
    const int paintedBefore = b.painter.framesPainted();
    const auto start = Clock::now();
    const pid_t child = spawn(side == Side::Client ? clientCommand(b) : xfreerdpCommand(b), display.name(),
                              b.scratch + "/home-" + nameOf(side), log);
    if (child < 0) {
        run.error = "fork failed";
        return run;
    }
    const auto end = start + std::chrono::seconds(b.options.seconds);
    const auto shotAt = start + std::chrono::seconds(b.options.seconds) / 2;
    bool shot = !screenshot;
    int lastColour = -1;
    auto next = start;
    while (Clock::now() < end && !g_interrupted) {
        const int colour = probe.fullFrameColour();
        if (colour >= 0 && colour != lastColour) {
            if (run.firstFullFrameMs < 0)
                run.firstFullFrameMs = millisSince(start);
            ++run.framesShown;
            lastColour = colour;
        }
        if (!shot && Clock::now() >= shotAt) {
            const std::string path = b.options.shots + "/" + nameOf(side) + ".png";
            shot = true;
            if (probe.screenshot(path))
                std::printf("  screenshot of the %s's display: %s\n", nameOf(side), path.c_str());
        }
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            run.error = std::string(nameOf(side)) + " ended early; its output:\n" + tailOf(log);
            return run;
        }
        next += kSamplePeriod;
        std::this_thread::sleep_until(next);
    }
    ProcessUsage usage;
    ProcessUsage displayAfter;
    const bool read = readProcessUsage(child, usage);
    run.framesPainted = b.painter.framesPainted() - paintedBefore;
    readProcessUsage(display.pid(), displayAfter);
    endChild(child);
    if (!read) {
        run.error = "cannot read /proc of the " + std::string(nameOf(side));
        return run;
    }
    if (run.firstFullFrameMs < 0) {
        run.error = std::string(nameOf(side)) + " never showed a full frame; its output:\n" + tailOf(log);
        return run;
    }
    run.measured = true;
    run.cpuSeconds = usage.cpuSeconds;
    run.maxResidentMb = static_cast<double>(usage.maxResidentKb) / 1024.0;
    run.displayCpuSeconds = displayAfter.cpuSeconds - displayBefore.cpuSeconds;
    return run;
}

void printRun(int round, Side side, const SideRun& r)
{
    std::printf("round %d  %-8s  CPU %6.2f s  frames shown %4d of %d  max RSS %6.1f MB  first full frame %7.1f ms"
                "  (its X server: CPU %.2f s)\n",
                round, nameOf(side), r.cpuSeconds, r.framesShown, r.framesPainted, r.maxResidentMb, r.firstFullFrameMs,
                r.displayCpuSeconds);
    std::fflush(stdout);
}

struct Totals {
    double cpuSeconds = 0;
    int framesShown = 0;
    int framesPainted = 0;
    double maxResidentMb = 0;
    double displayCpuSeconds = 0;
    double secondsAfterFirstFrame = 0;
    std::vector<double> firstFrames;

    void add(const SideRun& r, int roundSeconds)
    {
        secondsAfterFirstFrame += roundSeconds - r.firstFullFrameMs / 1000;
        cpuSeconds += r.cpuSeconds;
        framesShown += r.framesShown;
        framesPainted += r.framesPainted;
        maxResidentMb = std::max(maxResidentMb, r.maxResidentMb);
        displayCpuSeconds += r.displayCpuSeconds;
        firstFrames.push_back(r.firstFullFrameMs);
    }
    double medianFirstFrame() const
    {
        std::vector<double> sorted = firstFrames;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    double cpuMsPerFrame() const { return framesShown > 0 ? cpuSeconds * 1000 / framesShown : 0; }
    // The frame rate once the session shows the desktop: a later first frame
    // alone does not lower it.
    double framesPerSecondShown() const
    {
        return secondsAfterFirstFrame > 0 ? framesShown / secondsAfterFirstFrame : 0;
    }
};

bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--rounds" && hasValue)
            o.rounds = std::atoi(argv[++i]);
        else if (arg == "--seconds" && hasValue)
            o.seconds = std::atoi(argv[++i]);
        else if (arg == "--size" && hasValue)
            std::sscanf(argv[++i], "%dx%d", &o.width, &o.height);
        else if (arg == "--shots" && hasValue)
            o.shots = argv[++i];
        else
            return false;
    }
    return o.rounds > 0 && o.seconds > 0 && o.width >= 640 && o.height >= 480;
}

std::string selfPath()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

int compare(Bench& b)
{
    const Options& o = b.options;
    for (const char* program : {"xfreerdp", "Xvfb", "freerdp-shadow-cli", "import"}) {
        if (!rdptest::haveProgram(program)) {
            std::printf("%s is not installed (./scripts/install-deps.sh)\n", program);
            return 2;
        }
    }
    rdptest::ShadowServer::Options serverOptions;
    serverOptions.width = o.width;
    serverOptions.height = o.height;
    if (!b.server.start(serverOptions)) {
        std::printf("shadow server: %s\n", b.server.error().c_str());
        return 2;
    }
    for (VirtualDisplay& d : b.displays) {
        if (!d.start(o.width, o.height)) {
            std::printf("%s\n", d.error().c_str());
            return 2;
        }
    }
    ::mkdir(o.shots.c_str(), 0700);
    if (!b.painter.start(b.server.display(), kRepaintPeriod)) {
        std::printf("cannot paint on the server's display %s\n", b.server.display().c_str());
        return 2;
    }
    std::printf("client_vs_xfreerdp: %d rounds of %d s per client, desktop %dx%d, the server's screen repainted "
                "every %lld ms\n",
                o.rounds, o.seconds, o.width, o.height, static_cast<long long>(kRepaintPeriod.count()));
    std::string line;
    for (const auto& a : xfreerdpCommand(b))
        line += " " + a;
    std::printf("xfreerdp:%s\n", line.c_str());
    if (codecsDiffer(o.width, o.height))
        std::printf("note: at %dx%d the shadow server sends the engine NSCodec and xfreerdp interleaved bitmaps; "
                    "both receive interleaved bitmaps up to 251 tiles of 64x64 (1280x720 is 240)\n",
                    o.width, o.height);
    std::fflush(stdout);

    Totals totals[2];
    for (int round = 1; round <= o.rounds && !g_interrupted; ++round) {
        // Turns alternate, so that neither side always goes first.
        const Side order[2] = {round % 2 == 1 ? Side::Client : Side::Xfreerdp,
                               round % 2 == 1 ? Side::Xfreerdp : Side::Client};
        for (Side side : order) {
            const SideRun run = runSide(b, side, round, round == 1);
            if (g_interrupted)
                return 2;
            if (!run.measured) {
                std::printf("round %d  %s: %s\n", round, nameOf(side), run.error.c_str());
                return 2;
            }
            printRun(round, side, run);
            totals[side == Side::Client ? 0 : 1].add(run, o.seconds);
            std::this_thread::sleep_for(kPauseBetweenSides);
        }
    }
    const Totals& c = totals[0];
    const Totals& x = totals[1];
    std::printf("\nover %d rounds:\n", o.rounds);
    std::printf("            CPU s  frames shown (of painted)  per s after the first  CPU ms/frame  max RSS MB  "
                "first full frame ms (median)  X server CPU s\n");
    for (int i = 0; i < 2; ++i) {
        const Totals& t = totals[i];
        std::printf("  %-8s %7.2f  %12d (of %5d)     %21.1f  %12.2f  %10.1f  %28.1f  %13.2f\n",
                    i == 0 ? "client" : "xfreerdp", t.cpuSeconds, t.framesShown, t.framesPainted,
                    t.framesPerSecondShown(), t.cpuMsPerFrame(), t.maxResidentMb, t.medianFirstFrame(),
                    t.displayCpuSeconds);
    }
    const double cpuRatio = x.cpuSeconds > 0 ? c.cpuSeconds / x.cpuSeconds : 0;
    const double rssMargin = c.maxResidentMb - x.maxResidentMb;
    const bool cpuMet = x.cpuSeconds > 0 && cpuRatio <= kCpuRatioTarget;
    const bool rssMet = rssMargin <= kRssMarginTargetMb;
    std::printf("client / xfreerdp: CPU %.2fx (target at most %.1fx: %s), frames shown %.2fx, CPU per frame %.2fx, "
                "max RSS %+.1f MB (target at most +%.0f MB: %s), first full frame %.2fx\n",
                cpuRatio, kCpuRatioTarget, cpuMet ? "met" : "MISSED",
                x.framesShown > 0 ? static_cast<double>(c.framesShown) / x.framesShown : 0,
                x.cpuMsPerFrame() > 0 ? c.cpuMsPerFrame() / x.cpuMsPerFrame() : 0, rssMargin, kRssMarginTargetMb,
                rssMet ? "met" : "MISSED", x.medianFirstFrame() > 0 ? c.medianFirstFrame() / x.medianFirstFrame() : 0);
    return cpuMet && rssMet ? 0 : 1;
}

void onInterrupt(int)
{
    g_interrupted = true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--client") == 0)
        return runSessionWindowClient(argc, argv, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
    Bench b;
    if (!parseOptions(argc, argv, b.options)) {
        std::printf("usage: %s [--rounds N] [--seconds S] [--size WxH] [--shots DIR]\n", argv[0]);
        return 2;
    }
    b.self = selfPath();
    char scratch[] = "/tmp/client-vs-xfreerdp-XXXXXX";
    if (b.self.empty() || !::mkdtemp(scratch))
        return 2;
    b.scratch = scratch;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    const int code = compare(b);
    b.painter.stop();
    for (VirtualDisplay& d : b.displays)
        d.stop();
    b.server.stop();
    (void)!std::system(("rm -rf '" + b.scratch + "'").c_str());
    return code;
}
