// RDP session benchmark against FreeRDP's shadow server on Xvfb: the time
// from the connect call to the first full frame, and the client's CPU time
// per updated frame while the remote screen changes continuously, at
// 1024x768 and 1920x1080. Build without sanitizers (see README).
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/rdp/session/RdpSession.h"
#include "rdp_e2e_support.h"
#include "rdp_shadow_server.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using rdptest::EngineConnection;
using rdptest::RecordedEvent;
using rdptest::ShadowServer;

namespace {

// The connect time is measured this many times per resolution; after sorting, index size/2 (2 of
// 0..4) is the median.
constexpr int kConnectRuns = 5;
// Frames and CPU time are differences taken across this window.
constexpr auto kMeasureWindow = 5s;
// Side in pixels of the grid cells that coversDesktop marks; a cell counts only when a single
// rectangle covers all of it.
constexpr int kCell = 16;

// True once the redraw rectangles from index `from` on cover the desktop.
bool coversDesktop(const std::vector<RecordedEvent>& events, size_t from, int w, int h)
{
    // Ceiling division keeps partial edge cells: 1920x1080 gives 120 columns and 68 rows, since
    // 1080/16 is 67.5.
    const int cols = (w + kCell - 1) / kCell, rows = (h + kCell - 1) / kCell;
    std::vector<char> covered(static_cast<size_t>(cols * rows), 0);
    for (size_t i = from; i < events.size(); ++i) {
        if (events[i].type != EVENT_HANDLE_REDRAW_ACTION) {
            continue;
        }
        // Undo the one-pixel widening of the redraw rectangle.
        const int x0 = events[i].rect[0] + 1, y0 = events[i].rect[1] + 1;
        // x1 and y1 are exclusive ends: a rectangle {-1, -1, 1025, 769} gives x0 = 0, x1 = 1024,
        // y0 = 0, y1 = 768.
        const int x1 = x0 + events[i].rect[2] - 1, y1 = y0 + events[i].rect[3] - 1;
        // Walks from the cell holding y0 to the last cell starting before y1; max keeps a negative
        // origin inside the grid.
        for (int r = std::max(0, y0 / kCell); r < rows && r * kCell < y1; ++r) {
            for (int c = std::max(0, x0 / kCell); c < cols && c * kCell < x1; ++c) {
                // Only cells lying wholly inside the rectangle are marked; right and bottom cells
                // are clipped to w and h, so the last 1080-row cell (1072..1080) counts once y1
                // reaches 1080.
                if (c * kCell >= x0 && r * kCell >= y0 && std::min(w, (c + 1) * kCell) <= x1 &&
                    std::min(h, (r + 1) * kCell) <= y1) {
                    covered[static_cast<size_t>(r * cols + c)] = 1;
                }
            }
        }
    }
    // Rectangles from several events may cover the grid together; a single uncovered cell means no
    // full frame yet.
    return std::all_of(covered.begin(), covered.end(), [](char c) { return c != 0; });
}

double processCpuSeconds()
{
    timespec ts{};
    // This clock sums the user and system time of every thread of this process.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds of this process's threads with the given name, from the
// scheduler's nanosecond run times (/proc/self/task/<tid>/schedstat).
double threadCpuSeconds(const std::string& name)
{
    double total = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) {
        // Without /proc the relay time reads as zero.
        return 0;
    }
    while (dirent* d = readdir(dir)) {
        // Skips "." and "..".
        if (d->d_name[0] == '.') {
            continue;
        }
        const std::string base = std::string("/proc/self/task/") + d->d_name;
        std::ifstream comm(base + "/comm");
        std::string threadName;
        // The kernel truncates comm to 15 characters, so only names that fit can match.
        std::getline(comm, threadName);
        if (threadName != name) {
            continue;
        }
        std::ifstream schedstat(base + "/schedstat");
        double runNanos = 0;
        // The first schedstat field is time on CPU in nanoseconds; a thread gone before the open
        // leaves the stream failed and adds 0.
        schedstat >> runNanos;
        total += runNanos / 1e9;
    }
    closedir(dir);
    return total;
}

bool waitForFullFrame(EngineConnection& c, size_t from, int w, int h, std::chrono::seconds limit)
{
    // Re-runs coversDesktop on events from index `from` on until it is true or the limit passes.
    return c.waitFor([&](const std::vector<RecordedEvent>& e) { return coversDesktop(e, from, w, h); }, limit);
}

bool runResolution(int width, int height)
{
    ShadowServer server;
    ShadowServer::Options options;
    options.width = width;
    options.height = height;
    if (!server.start(options)) {
        std::printf("shadow server: %s\n", server.error().c_str());
        return false;
    }
    // The shadow server sends what changes: keep its screen changing.
    const pid_t colours =
        server.startX({"sh", "-c", "while :; do xsetroot -solid '#FF2000'; xsetroot -solid '#0020FF'; done"});

    std::vector<double> connectMs;
    for (int run = 0; run < kConnectRuns; ++run) {
        // A fresh connection each run, so every timing includes the whole connect.
        EngineConnection c("127.0.0.1", server.port(), width, height);
        apiSetRdpClientClientWidthAndHeight(c.handle(), width, height);
        // Taken after construction and sizing, so only start through the first full frame is
        // timed.
        const auto start = Clock::now();
        c.start();
        if (!waitForFullFrame(c, 0, width, height, 30s)) {
            std::printf("%dx%d: no full frame within 30 s\n", width, height);
            return false;
        }
        connectMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // After sorting, front, back and the middle element are the minimum, maximum and median.
    std::sort(connectMs.begin(), connectMs.end());

    EngineConnection c("127.0.0.1", server.port(), width, height);
    apiSetRdpClientClientWidthAndHeight(c.handle(), width, height);
    c.start();
    if (!waitForFullFrame(c, 0, width, height, 30s)) {
        return false;
    }
    rdp::RdpSession& session = rdp::sessionOf(c.record());
    // Baselines come after the first full frame, so connect work is left out of every difference
    // below.
    const int framesBefore = c.count(EVENT_HANDLE_REDRAW_ACTION);
    const double cpuBefore = processCpuSeconds();
    const double relayBefore = threadCpuSeconds("rdp-relay");
    const uint64_t handlerBefore = session.paintHandlerNanos.load();
    const uint64_t forwardBefore = session.relayForwardNanos.load();
    // The xsetroot loop alternates colours throughout, so the shadow server keeps sending updates.
    std::this_thread::sleep_for(kMeasureWindow);
    const int frames = c.count(EVENT_HANDLE_REDRAW_ACTION) - framesBefore;
    const double cpu = processCpuSeconds() - cpuBefore;
    // Relay threads (the connect phase) plus the client thread's forwarding.
    const double relay = threadCpuSeconds("rdp-relay") - relayBefore +
                         static_cast<double>(session.relayForwardNanos.load() - forwardBefore) / 1e9;
    const double handlers = static_cast<double>(session.paintHandlerNanos.load() - handlerBefore) / 1e9;
    server.endX(colours);

    // For example, 0.5 s of CPU over 250 frames is 2 ms per frame; with no frames, 0 is printed
    // rather than dividing.
    const double perFrameMs = frames > 0 ? cpu * 1000 / frames : 0;
    const double ownMs = frames > 0 ? (relay + handlers) * 1000 / frames : 0;
    std::printf("%4dx%-4d  connect to first full frame: median %7.1f ms (min %.1f, max %.1f, "
                "%d runs)\n",
                width, height, connectMs[connectMs.size() / 2], connectMs.front(), connectMs.back(), kConnectRuns);
    std::printf("           continuous change: %d updated frames in %lld s, client CPU %.2f ms per "
                "frame\n",
                frames, static_cast<long long>(kMeasureWindow.count()), perFrameMs);
    std::printf("           own work per frame (relay %.3f + paint handlers %.3f ms): %.3f ms = "
                "%.1f%% of the frame's CPU time\n",
                frames ? relay * 1000 / frames : 0, frames ? handlers * 1000 / frames : 0, ownMs,
                perFrameMs > 0 ? ownMs * 100 / perFrameMs : 0);
    return true;
}

} // namespace

int main()
{
    char folder[] = "/tmp/rdp-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        return 1;
    }
    // Relay sockets go under the temporary folder that is removed below.
    rdp::setRelaySocketFolder(std::string(folder) + "/sock");
    // && runs 1920x1080 only when 1024x768 succeeded.
    bool ok = runResolution(1024, 768) && runResolution(1920, 1080);
    (void)!std::system((std::string("rm -rf '") + folder + "'").c_str());
    return ok ? 0 : 1;
}
