// The remote side of a local demo in one process, for running the client by
// hand (./run.sh --local) and for the end-to-end tests: the fake platform,
// relaying to the fake host agent, its session service and the fake cloud
// host, which paints a desktop and reports each client's logon.
//
//   local_stack_main [--paint RRGGBB] [--silent-platform] [--rdp-port N]
//
//   --paint RRGGBB     the host shows one colour instead of the desktop
//   --silent-platform  the platform port accepts connections and never
//                      answers (the client's connect time-out)
//   --rdp-port N       the agent sends clients to the RDP server on
//                      127.0.0.1:N (a real one, e.g. FreeRDP's shadow
//                      server) instead of the stack's own host, which then
//                      sees no client
//
// It prints, once everything listens (the client's environment, then the
// host's port, then "LOCAL_STACK_READY"):
//   QEV_ENGINE_PRIVATE_PLATFORM_ADDR=127.0.0.1
//   QEV_ENGINE_PRIVATE_PLATFORM_PORT=<port>
//   LOCAL_STACK_HOST_PORT=<port>
//   LOCAL_STACK_READY
// and takes one command a line on stdin, answering "ok <command>" when it is
// done or "error <command>: <why>":
//   paint RRGGBB  the host shows that colour (done: a client has all of it,
//                 or none is connected)
//   desktop       the host shows the desktop again (done as paint)
//   drop          the host goes away: the client's connection is closed and
//                 new ones are refused (done: no client left)
//   host-up       the host accepts connections again
//   reactivate WIDTH HEIGHT
//                 the host reactivates its client at that desktop size
//                 (Deactivate All, then a new Demand Active; any 16-bit
//                 size, 1 to 65535 each way, as a hostile host may ask; the
//                 same size is allowed) and paints its picture at it (done:
//                 the client is active again at that size and has all of
//                 the picture; the error says when the client left instead)
//   reactivate-stall WIDTH HEIGHT
//                 the host starts a reactivation at that size and never
//                 finishes it: it reads and answers nothing more from that
//                 client (done: the Demand Active is on its way; the client
//                 gives up in its own time)
//   play-sound    the host rings its bell: one Play Sound PDU (done: sent)
//   send NAME     the host sends its client one message of the session
//                 besides the picture (done: sent): play-sound,
//                 pointer-system-null, pointer-system-default,
//                 pointer-position, pointer-color, pointer-new,
//                 pointer-large, pointer-cached (a colour shape into slot 3,
//                 then that slot), keyboard-indicators, ime-status,
//                 save-session-info (logon, long logon, plain notify)
//   pressed X Y   waits for the client's left button to go down at X, Y of
//                 the host's desktop (done: such a press arrived; the error
//                 names where the last press was)
//   refuse-logon STATUS
//                 the agent answers the next logon with this status (-128
//                 to 127, not 0), whatever the logon carries; once
//   logon-ok      takes back a refusal no logon has met yet
//   refuse-connect offline|failed
//                 the platform answers the next probe that the cloud server
//                 is offline ("云服务器已离线！") or failed ("连接云服务器失败！"):
//                 the attempt ends connect-failed with that text; once
//   connect-ok    takes back a connect refusal no probe has met yet
//   desk ID UID CODE KEY
//                 the service's list entry of connection id ID, for user UID
//                 ("-": unknown), with its connect code and secret key: its
//                 logons (desk mode 0) are checked, a wrong sign refused (10)
//   passphrase ID PASSPHRASE [UID]
//                 the passphrase of connection id ID on the connection-ID
//                 road (desk mode 1; UID the client's device id, if known):
//                 a wrong passphrase is refused (12), a wrong sign (10)
//   quit          ends the program, as do the end of stdin, SIGTERM and SIGINT.
// Every logon's time is checked against the agent's clock (China time, 5
// minutes either way, else refused with 11). For every logon it prints what
// the agent saw (never a secret; "unchecked" where nothing was declared):
//   LOCAL_STACK_LOGON connect_id=ID desk_mode=0|1 uid_hash=ok|wrong|unchecked
//     sign=ok|wrong|unchecked passphrase=yes|no|unchecked|none time=ok|off
//     status=N
// (one line; "none": desk mode 0 sends no passphrase; N the status answered,
// 0 accepted), or "LOCAL_STACK_LOGON malformed status=N".
#include <freerdp/input.h>
#include <freerdp/log.h>
#include <winpr/wlog.h>

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "build_slowdown.h"
#include "peers/agent_logon_desk.h"
#include "peers/fake_agent.h"
#include "peers/fake_agent_routes.h"
#include "peers/fake_cloud_host.h"
#include "peers/fake_cloud_host_messages.h"
#include "peers/fake_cloud_host_updates.h"
#include "peers/fake_platform.h"
#include "peers/fake_platform_support.h"
#include "peers/platform_listener.h"

using namespace std::chrono_literals;

// Under the sanitizers of the test build: FreeRDP 2.11's server keeps the key
// and certificate of every TLS accept, and makes its BIO methods once
// without a lock; the library's leaks, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:tls_accept\nleak:BIO_meth_new\n";
}
// Full stacks for leaks, so the suppressions see the library's frames.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace {

constexpr const char* kSessionChannel = "7E44265";
constexpr uint16_t kCsPort = 7300;
constexpr auto kCommandTimeout = 20s;
// How often a wait for the client's picture looks whether it is still there.
constexpr auto kClientCheckStep = 100ms;
// Probe answers: the cloud server is offline, or the platform failed it.
constexpr int32_t kProbeOffline = 10;
constexpr int32_t kProbeFailed = 3;

std::mutex outputMutex;

void say(const std::string& line)
{
    std::lock_guard<std::mutex> lock(outputMutex);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// A logon status as the agent's signed status byte; 0 would be an accepted logon.
std::optional<int> parseLogonStatus(const std::string& text)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < -128 || value > 127 || value == 0) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// One side of a desktop size a host may give its client: whatever the
// protocol's 16 bits carry.
std::optional<int> parseDesktopSide(const std::string& text)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// A pixel coordinate of a desktop.
std::optional<int> parseCoordinate(const std::string& text)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value >= 8192) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<uint32_t> parseColour(const std::string& text)
{
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

struct Options {
    std::optional<uint32_t> colour;
    bool silentPlatform = false;
    uint16_t rdpPort = 0; // 0: the stack's own host
};

bool parseOptions(int argc, char** argv, Options& out)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--silent-platform") {
            out.silentPlatform = true;
        } else if (arg == "--rdp-port" && i + 1 < argc) {
            const long port = std::strtol(argv[++i], nullptr, 10);
            if (port <= 0 || port > 65535) {
                return false;
            }
            out.rdpPort = static_cast<uint16_t>(port);
        } else if (arg == "--paint" && i + 1 < argc) {
            out.colour = parseColour(argv[++i]);
            if (!out.colour) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// The peers, wired as the platform of a connection id sees them.
class LocalStack {
public:
    bool start(const Options& options)
    {
        if (!host_.start()) {
            std::fprintf(stderr, "local stack: the cloud host cannot start: %s\n", host_.error().c_str());
            return false;
        }
        if (options.colour) {
            host_.paint(*options.colour);
        } else {
            host_.paintDesktop();
        }
        // Each client that comes up hears that its logon finished, so the
        // client opens its session window.
        host_.greetEachClient({{kSessionChannel, fakehost::logonFinished()}});

        peers::AgentScript script;
        script.rdpPort = options.rdpPort != 0 ? options.rdpPort : static_cast<uint16_t>(host_.port());
        script.csPort = kCsPort;
        script.apps = {{"1", "Explorer", "C:\\Windows\\explorer.exe", "", ""}};
        agent_.setScript(script);
        agent_.setLogonJudge([this](const peers::Bytes& request) {
            const peers::AgentLogonDesk::Decision decision = desk_.decide(request, std::time(nullptr));
            say("LOCAL_STACK_LOGON " + decision.line);
            return decision.status;
        });
        probe_.csPort = kCsPort;
        platform_ = std::make_unique<peers::FakePlatform>();
        platform_->setProbe(probe_);
        relay_ = std::make_unique<peers::RelayPlatform>(*platform_, agent_, session_);
        if (options.silentPlatform) {
            silent_ = std::make_unique<peers::PlatformListener>(
                [this](peers::PeerConnection& c) { peers::holdUntilClientLeaves(c, stopSilent_); });
        }
        return true;
    }

    // The connections end first, then the platform's threads that serve
    // them, then what they used.
    ~LocalStack()
    {
        stopSilent_ = true;
        silent_.reset();
        if (relay_) {
            relay_->stop();
        }
        agent_.stop();
        host_.stop();
        platform_.reset();
        relay_.reset();
    }

    uint16_t platformPort() const { return silent_ ? silent_->port() : platform_->port(); }
    int hostPort() const { return host_.port(); }

    // One command line; false for quit.
    bool run(const std::string& line)
    {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string word; in >> word;) {
            words.push_back(word);
        }
        if (words.empty()) {
            return true;
        }
        if (words[0] == "quit") {
            return false;
        }
        std::string command = words[0];
        for (size_t i = 1; i < words.size(); ++i) {
            command += " " + words[i];
        }
        const std::vector<std::string> arguments(words.begin() + 1, words.end());
        for (const CommandEntry& entry : commands()) {
            if (words[0] != entry.verb) {
                continue;
            }
            if (arguments.size() < entry.minArguments || arguments.size() > entry.maxArguments) {
                say("error " + command + ": wrong arguments");
            } else {
                say((this->*entry.handler)(command, arguments));
            }
            return true;
        }
        say("error " + command + ": unknown command");
        return true;
    }

private:
    using Arguments = std::vector<std::string>;
    // Each answers its command's line.
    using Handler = std::string (LocalStack::*)(const std::string& command, const Arguments& arguments);
    struct CommandEntry {
        const char* verb;
        size_t minArguments;
        size_t maxArguments;
        Handler handler;
    };
    static const std::vector<CommandEntry>& commands()
    {
        static const std::vector<CommandEntry> table = {
            {"paint", 1, 1, &LocalStack::paint},
            {"desktop", 0, 0, &LocalStack::paint},
            {"drop", 0, 0, &LocalStack::drop},
            {"host-up", 0, 0, &LocalStack::hostUp},
            {"reactivate", 2, 2, &LocalStack::reactivate},
            {"reactivate-stall", 2, 2, &LocalStack::reactivate},
            {"play-sound", 0, 0, &LocalStack::playSound},
            {"send", 1, 1, &LocalStack::sendUpdate},
            {"pressed", 2, 2, &LocalStack::pressed},
            {"refuse-logon", 1, 1, &LocalStack::refuseLogon},
            {"logon-ok", 0, 0, &LocalStack::logonOk},
            {"refuse-connect", 1, 1, &LocalStack::refuseConnect},
            {"connect-ok", 0, 0, &LocalStack::connectOk},
            {"desk", 4, 4, &LocalStack::desk},
            {"passphrase", 2, 3, &LocalStack::passphrase},
        };
        return table;
    }

    std::string paint(const std::string& command, const Arguments& arguments)
    {
        std::optional<uint32_t> colour;
        if (!arguments.empty()) {
            colour = parseColour(arguments[0]);
            if (!colour) {
                return "error " + command + ": not a colour RRGGBB";
            }
        }
        const int picture = colour ? host_.paint(*colour) : host_.paintDesktop();
        if (host_.hasClient() && !host_.waitForPainted(picture, kCommandTimeout)) {
            return "error " + command + ": the client did not take the picture";
        }
        return "ok " + command;
    }

    std::string drop(const std::string& command, const Arguments&)
    {
        host_.setAccepting(false);
        host_.dropClient();
        return host_.waitForNoClient(kCommandTimeout) ? "ok " + command
                                                      : "error " + command + ": the client is still connected";
    }

    std::string reactivate(const std::string& command, const Arguments& arguments)
    {
        const std::optional<int> width = parseDesktopSide(arguments[0]);
        const std::optional<int> height = parseDesktopSide(arguments[1]);
        if (!width || !height) {
            return "error " + command + ": not a desktop size from 1 to 65535 each way";
        }
        if (command.rfind("reactivate-stall", 0) == 0) {
            return host_.stallReactivation(*width, *height) ? "ok " + command
                                                            : "error " + command + ": no client is active";
        }
        const int picture = host_.reactivate(*width, *height);
        if (picture == 0) {
            return "error " + command + ": no client is active";
        }
        // A client that cannot take the size leaves: said as soon as it has.
        const auto deadline = std::chrono::steady_clock::now() + build_slowdown::scaled(kCommandTimeout);
        while (!host_.waitForPainted(picture, kClientCheckStep)) {
            if (!host_.hasClient()) {
                return "error " + command + ": the client left";
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return "error " + command + ": the client did not come back at that size";
            }
        }
        if (host_.desktopSize() != std::make_pair(*width, *height)) {
            return "error " + command + ": the client did not come back at that size";
        }
        return "ok " + command;
    }

    std::string playSound(const std::string& command, const Arguments&) { return sendNamed(command, "play-sound"); }

    std::string sendUpdate(const std::string& command, const Arguments& arguments)
    {
        const std::vector<std::string>& names = fakehost::hostUpdateNames();
        if (std::find(names.begin(), names.end(), arguments[0]) == names.end()) {
            std::string known;
            for (const std::string& name : names) {
                known += (known.empty() ? "" : " ") + name;
            }
            return "error " + command + ": not one of " + known;
        }
        return sendNamed(command, arguments[0]);
    }

    std::string sendNamed(const std::string& command, const std::string& name)
    {
        return host_.sendUpdate(name, kCommandTimeout) ? "ok " + command
                                                       : "error " + command + ": no client is active, or not sent";
    }

    std::string pressed(const std::string& command, const Arguments& arguments)
    {
        const std::optional<int> x = parseCoordinate(arguments[0]);
        const std::optional<int> y = parseCoordinate(arguments[1]);
        if (!x || !y) {
            return "error " + command + ": not a pixel from 0 to 8191 each way";
        }
        const auto leftDown = [](const fakehost::PointerEvent& e) {
            return (e.flags & PTR_FLAGS_DOWN) != 0 && (e.flags & PTR_FLAGS_BUTTON1) != 0;
        };
        const auto deadline = std::chrono::steady_clock::now() + kCommandTimeout;
        std::optional<fakehost::PointerEvent> last;
        for (size_t seen = 0;;) {
            const std::vector<fakehost::PointerEvent> events = host_.pointerEvents();
            for (; seen < events.size(); ++seen) {
                if (!leftDown(events[seen])) {
                    continue;
                }
                last = events[seen];
                if (last->x == *x && last->y == *y) {
                    return "ok " + command;
                }
            }
            if (std::chrono::steady_clock::now() > deadline) {
                break;
            }
            host_.waitForPointerEvents(events.size() + 1, 100ms);
        }
        return "error " + command + ": " +
               (last ? "the last press was at " + std::to_string(last->x) + " " + std::to_string(last->y)
                     : std::string("no press arrived"));
    }

    std::string hostUp(const std::string& command, const Arguments&)
    {
        host_.setAccepting(true);
        return "ok " + command;
    }

    std::string refuseLogon(const std::string& command, const Arguments& arguments)
    {
        const std::optional<int> status = parseLogonStatus(arguments[0]);
        if (!status) {
            return "error " + command + ": not a status from -128 to 127 other than 0";
        }
        desk_.refuseNext(*status);
        return "ok " + command;
    }

    std::string logonOk(const std::string& command, const Arguments&)
    {
        desk_.clearRefusal();
        return "ok " + command;
    }

    std::string refuseConnect(const std::string& command, const Arguments& arguments)
    {
        peers::ProbeScript refusal = probe_;
        if (arguments[0] == "offline") {
            refusal.status = kProbeOffline;
        } else if (arguments[0] == "failed") {
            refusal.status = kProbeFailed;
        } else {
            return "error " + command + ": not offline or failed";
        }
        platform_->setNextProbes({refusal});
        return "ok " + command;
    }

    std::string connectOk(const std::string& command, const Arguments&)
    {
        platform_->setNextProbes({});
        return "ok " + command;
    }

    std::string desk(const std::string& command, const Arguments& a)
    {
        desk_.expectListEntry(a[0], a[1] == "-" ? std::string() : a[1], a[2], a[3]);
        return "ok " + command;
    }

    std::string passphrase(const std::string& command, const Arguments& a)
    {
        desk_.expectPassphrase(a[0], a[1], a.size() > 2 && a[2] != "-" ? a[2] : std::string());
        return "ok " + command;
    }

    fakehost::FakeCloudHost host_;
    peers::AgentLogonDesk desk_;
    peers::ProbeScript probe_;
    peers::FakeAgent agent_;
    peers::FakeSessionService session_;
    std::unique_ptr<peers::FakePlatform> platform_;
    std::unique_ptr<peers::RelayPlatform> relay_;
    std::atomic<bool> stopSilent_{false};
    std::unique_ptr<peers::PlatformListener> silent_;
};

// Reads commands until quit, the end of stdin or a termination signal.
void serveCommands(LocalStack& stack, int signals)
{
    std::string pending;
    for (;;) {
        struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            return;
        }
        if (fds[1].revents) {
            return;
        }
        if (!fds[0].revents) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (got <= 0) {
            return;
        }
        pending.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!stack.run(line)) {
                return;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--paint RRGGBB] [--silent-platform] [--rdp-port N]\n", argv[0]);
        return 2;
    }
    // The signals are read from a descriptor by the command loop, so every
    // thread started below inherits them blocked.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    sigdelset(&ending, SIGPIPE);
    const int signals = signalfd(-1, &ending, SFD_CLOEXEC);
    if (signals < 0) {
        std::perror("signalfd");
        return 1;
    }

    // FreeRDP's log goes to stderr: stdout carries only the lines above.
    wLog* root = WLog_GetRoot();
    WLog_SetLogAppenderType(root, WLOG_APPENDER_CONSOLE);
    WLog_ConfigureAppender(WLog_GetLogAppender(root), "outputstream", const_cast<char*>("stderr"));

    LocalStack stack;
    if (!stack.start(options)) {
        return 1;
    }
    say("QEV_ENGINE_PRIVATE_PLATFORM_ADDR=127.0.0.1");
    say("QEV_ENGINE_PRIVATE_PLATFORM_PORT=" + std::to_string(stack.platformPort()));
    say("LOCAL_STACK_HOST_PORT=" + std::to_string(stack.hostPort()));
    say("LOCAL_STACK_READY");
    serveCommands(stack, signals);
    ::close(signals);
    return 0;
}
