// Large updates hop by hop, against the local stack (tests/peers/
// local_stack_main) at 1920x1080: the host repaints the whole screen in one
// colour, an update of uncompressed 16-bit tiles (about 4 MB), and the bench
// times it from the "paint" command to the last pixel in the engine's frame
// buffer, over three roads that add one hop each:
//   direct  the RDP client straight to the host (the engine's Unix-socket
//           relay to FreeRDP only, present on every road);
//   stack   through the local stack's platform relay, reached with a
//           cloudclt header as the engine's relay sends it;
//   engine  the whole road through the wrapper: platform selection, agent
//           logon, the engine's local relay and the stack's relay.
// Each road runs in a child process of its own (the wrapper and the bare
// engine connection each own the engine's callback). It prints every road's
// median and the engine's relays' share, and exits non-zero when the engine
// road takes more than 10 % longer than the stack road adds over direct, or
// an update takes longer than 0.14 s (twice xfreerdp's 0.07 s for the same
// update from the same host). Build without sanitizers (./run.sh does).
//
//   relay_hops_bench [--runs N]
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/CalvoraApi.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/rdp/session/RdpSession.h"
#include "engine/rdp/transport/UpstreamConnector.h"
#include "engine/relay/RelayMessages.h"
#include "engine/wrapper/RdpFrameAccess.h"
#include "engine/wrapper/RemoteDesktopApi.h"
#include "rdp_e2e_support.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kUpdateTargetSeconds = 0.14;
constexpr double kEngineRelayShare = 0.10;
// Colours that 16 bits carry exactly.
constexpr uint32_t kColours[] = {0xFF0000, 0x0000FF};

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// local_stack_main with its stdin and stdout.
class Stack {
public:
    Stack()
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::execl(LOCAL_STACK_PROGRAM, LOCAL_STACK_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toStack_ = in[1];
        fromStack_ = out[0];
    }
    ~Stack()
    {
        ::close(toStack_);
        if (pid_ > 0) {
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(fromStack_);
    }
    std::string line(int timeoutMs = 30000)
    {
        for (;;) {
            const size_t end = buffered_.find('\n');
            if (end != std::string::npos) {
                std::string l = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return l;
            }
            struct pollfd p = {fromStack_, POLLIN, 0};
            char chunk[1024];
            ssize_t got = 0;
            if (::poll(&p, 1, timeoutMs) <= 0 || (got = ::read(fromStack_, chunk, sizeof(chunk))) <= 0) {
                return "";
            }
            buffered_.append(chunk, static_cast<size_t>(got));
        }
    }
    // Sends a command and returns its answer, skipping other lines.
    std::string command(const std::string& text)
    {
        const std::string l = text + "\n";
        if (::write(toStack_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) {
            return "";
        }
        for (std::string answer;;) {
            answer = line();
            if (answer.empty() || answer.rfind("ok ", 0) == 0 || answer.rfind("error ", 0) == 0) {
                return answer;
            }
        }
    }

private:
    pid_t pid_ = -1;
    int toStack_ = -1;
    int fromStack_ = -1;
    std::string buffered_;
};

bool frameIs(int64_t handle, uint32_t rgb, bool everyPixel)
{
    RdpFrameReadLock lock(handle);
    int w = 0, h = 0, bytes = 0;
    const uint8_t* frame = apiGetRdpClientGdiBuffer(handle);
    if (!lock.held() || !frame || apiGetRdpClientGdiData(handle, &w, &h, &bytes) != 1 || w != kWidth || h != kHeight ||
        bytes != 4) {
        return false;
    }
    const int stride = w * 4;
    if (!everyPixel) {
        // The tiles come in rows from the top: the last corner comes last.
        for (const auto& [x, y] : {std::pair{w - 1, h - 1}, std::pair{0, h - 1}, std::pair{w / 2, h / 2}}) {
            if (rdptest::pixelAt(frame, stride, x, y) != rgb) {
                return false;
            }
        }
        return true;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (rdptest::pixelAt(frame, stride, x, y) != rgb) {
                return false;
            }
        }
    }
    return true;
}

// Times `runs` full-screen repaints: from the command to the last pixel.
std::vector<double> timeUpdates(Stack& stack, int64_t handle, int runs)
{
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const uint32_t colour = kColours[i % 2];
        char command[32];
        std::snprintf(command, sizeof(command), "paint %06X", colour);
        const auto start = Clock::now();
        const std::string l = command;
        if (stack.command(l) != "ok " + l) {
            return {};
        }
        while (!frameIs(handle, colour, false)) {
            if (secondsSince(start) > 20) {
                return {};
            }
            std::this_thread::sleep_for(1ms);
        }
        seconds.push_back(secondsSince(start));
        if (!frameIs(handle, colour, true)) {
            return {};
        }
    }
    return seconds;
}

bool viewConnected(int64_t handle)
{
    RdpClientObject* record = getRdpClientObject(handle);
    return record && record->GViewConnected.load() == 1;
}

// The logon time as the agent checks it: China time.
std::string chinaTime()
{
    const std::time_t at = std::time(nullptr) + 8 * 3600;
    struct tm fields = {};
    gmtime_r(&at, &fields);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &fields);
    return text;
}

bool waitUntil(const std::function<bool()>& done, double seconds)
{
    const auto start = Clock::now();
    while (!done()) {
        if (secondsSince(start) > seconds) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The stack prints its environment first; fills platform and host ports.
bool readStackPorts(Stack& stack, std::string* platformPort, std::string* hostPort)
{
    for (std::string l; (l = stack.line()) != "LOCAL_STACK_READY";) {
        if (l.empty()) {
            return false;
        }
        const size_t eq = l.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string name = l.substr(0, eq), value = l.substr(eq + 1);
        if (name == "QEV_ENGINE_PRIVATE_PLATFORM_PORT") {
            *platformPort = value;
        } else if (name == "LOCAL_STACK_HOST_PORT") {
            *hostPort = value;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }
    return !platformPort->empty() && !hostPort->empty();
}

// One road in this process; prints "road <seconds>..." for the parent.
int runRoad(const std::string& road, int runs)
{
    Stack stack;
    std::string platformPort, hostPort;
    if (!readStackPorts(stack, &platformPort, &hostPort)) {
        std::fprintf(stderr, "the local stack did not start\n");
        return 2;
    }
    char folder[] = "/tmp/relay-hops-XXXXXX";
    if (!::mkdtemp(folder)) {
        return 2;
    }
    rdp::setRelaySocketFolder(std::string(folder) + "/sock");
    std::vector<double> updates;
    if (road == "engine") {
        sdk_init();
        const int h = connectPrivateCloud("K1001", "", 0, "uid", chinaTime(), "K1001", "0123456789abcdef", "sign",
                                          "SERIAL-7", folder, kWidth, kHeight);
        if (h < 2 || !waitUntil([h] { return viewConnected(h); }, 30)) {
            return 3;
        }
        updates = timeUpdates(stack, h, runs);
        closeRemoteDesk(h);
    } else {
        rdptest::EngineConnection connection("127.0.0.1", std::atoi(hostPort.c_str()), kWidth, kHeight);
        if (road == "stack") {
            const uint16_t rdpPort = static_cast<uint16_t>(std::atoi(hostPort.c_str()));
            const int port = std::atoi(platformPort.c_str());
            rdp::setUpstreamConnector(connection.record(), [rdpPort, port](const rdp::UpstreamRequest& r) {
                const int fd = rdp::connectTcpCancellable("127.0.0.1", port, 5000, r.cancelFd);
                uint8_t header[kCloudcltHeaderSize];
                build_cloudclt_header(header, CloudcltFields{1001, 2002, kRelayTargetAddress, rdpPort, 0});
                if (fd >= 0 && ::send(fd, header, sizeof(header), MSG_NOSIGNAL) != sizeof(header)) {
                    ::close(fd);
                    return -1;
                }
                return fd;
            });
        }
        connection.start();
        const int64_t h = connection.handle();
        if (!waitUntil([h] { return viewConnected(h); }, 30)) {
            return 3;
        }
        updates = timeUpdates(stack, h, runs);
        connection.stop();
    }
    if (updates.empty()) {
        std::fprintf(stderr, "%s: the updates did not arrive\n", road.c_str());
        return 4;
    }
    std::printf("road %s", road.c_str());
    for (double s : updates) {
        std::printf(" %.4f", s);
    }
    std::printf("\n");
    std::fflush(stdout);
    (void)!std::system(("rm -rf '" + std::string(folder) + "'").c_str());
    return 0;
}

// Runs one road in a child and reads its figures.
std::vector<double> measure(const char* self, const std::string& road, int runs)
{
    int out[2];
    if (::pipe(out) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const std::string n = std::to_string(runs);
        ::execl(self, self, "--road", road.c_str(), "--runs", n.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = ::read(out[0], chunk, sizeof(chunk))) > 0;) {
        text.append(chunk, static_cast<size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const size_t at = text.find("road " + road);
    if (at == std::string::npos) {
        return {};
    }
    std::vector<double> seconds;
    const char* p = text.c_str() + at + 5 + road.size();
    for (char* end = nullptr;; p = end) {
        const double s = std::strtod(p, &end);
        if (end == p) {
            break;
        }
        seconds.push_back(s);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 7;
    std::string road;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--road") == 0) {
            road = argv[i + 1];
        }
    }
    if (!road.empty()) {
        return runRoad(road, runs);
    }

    std::printf("full-screen update of 16-bit tiles at %dx%d, command to last pixel, median of %d:\n", kWidth, kHeight,
                runs);
    double figures[3] = {};
    const char* roads[3] = {"direct", "stack", "engine"};
    for (int i = 0; i < 3; ++i) {
        const std::vector<double> seconds = measure(argv[0], roads[i], runs);
        if (seconds.empty()) {
            std::printf("  %-7s failed\n", roads[i]);
            return 2;
        }
        figures[i] = median(seconds);
        std::printf("  %-7s median %.3f s, fastest %.3f s, slowest %.3f s\n", roads[i], figures[i],
                    *std::min_element(seconds.begin(), seconds.end()),
                    *std::max_element(seconds.begin(), seconds.end()));
    }
    const double engineShare = (figures[2] - figures[1]) / figures[0];
    std::printf("the engine's relays add %.0f %% to the direct road (target under %.0f %%)\n", engineShare * 100,
                kEngineRelayShare * 100);
    std::printf("the whole road takes %.3f s (target under %.2f s, twice xfreerdp's)\n", figures[2],
                kUpdateTargetSeconds);
    const bool met = engineShare < kEngineRelayShare && figures[2] < kUpdateTargetSeconds;
    std::printf("%s\n", met ? "targets met" : "target missed");
    return met ? 0 : 1;
}
