// A second start on a machine whose connection table is full: tens of
// thousands of TIME_WAIT rows, made in a network namespace of this test's
// own (loopback only, nothing outside sees them). The second start still
// hands over, and its owner check and its whole probe take about as long as
// in an empty table, on the diagnostics road and on the table road; with
// the diagnostics refused to both copies and the rows another user's, on a
// loaded machine, every second start hands over and no second copy runs.
//
// The namespace needs root: the test then runs itself again, alone, in a
// child process that makes the namespace first.
#include "app/startup/InstanceChannel.h"
#include "app/startup/LocalSocketOwner.h"
#include "app/startup/RunningCopyProbe.h"
#include "app/startup/SingleInstanceServer.h"
#include "app/support/own_network_namespace.h"
#include "app/support/startup_test_support.h"
#include "build_slowdown.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kGreeting = "QevRemoteDesk-instance1";
// Inside the namespace nothing else listens: fixed ports do.
constexpr uint16_t kServicePort = 1100;
// One filling thread per port: on a loaded machine one thread alone may not
// make the rows faster than the first of them expire (after a minute).
constexpr uint16_t kFloodPorts[] = {1200, 1201, 1202, 1203};
constexpr int kFloodThreads = sizeof kFloodPorts / sizeof kFloodPorts[0];

// A data folder of the test's own in the temporary folder, removed with
// all the service leaves in it (the start lock's file, the port file)
// however the test ends.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Empty when none could be made.
    std::string path;
};

int listenOn(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1024) != 0) {
        ADD_FAILURE() << "no listener on " << port << ": " << std::strerror(errno);
    }
    return fd;
}

// Short connections that the client closes first: each leaves a TIME_WAIT
// row for a minute. False when the kernel gave no more ports.
bool addTimeWaitRows(int listener, uint16_t port, int count)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "connection " << i << " to " << port << ": " << std::strerror(errno);
            ::close(client);
            return false;
        }
        const int served = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(client);
        ::close(served);
    }
    return true;
}

long tableRows()
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    long rows = -1; // the heading
    while (std::getline(table, line)) {
        ++rows;
    }
    return rows;
}

// The middle of the times of five runs of work, in milliseconds.
template <typename Work>
double medianMs(Work work)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const auto started = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Figures {
    long rows = 0;
    double tableWholeMs = 0;     // the whole table read and parsed, as the owner check did before
    double diagnosticsMs = 0;    // the owner check on the diagnostics
    double tableRoadMs = 0;      // the owner check where the diagnostics are refused
    double probeMs = 0;          // a whole second start, diagnostics road
    double probeTableRoadMs = 0; // a whole second start, table road
    int handedOver = 0;
    int probes = 0;
};

local_socket_owner::ListenerOwnerLookup withoutDiagnostics()
{
    return local_socket_owner::kernelListenerOwner([](uint16_t) { return socket_diagnostics::Answer(); });
}

Figures measure(int port, int& commandNumber)
{
    Figures figures;
    figures.rows = tableRows();
    const uid_t us = ::geteuid();
    figures.tableWholeMs = medianMs(
        [&] { EXPECT_EQ(local_socket_owner::listenerOwner(local_socket_owner::readKernelTable(), port), us); });
    figures.diagnosticsMs =
        medianMs([&] { EXPECT_EQ(local_socket_owner::kernelListenerOwner()(static_cast<uint16_t>(port)), us); });
    const auto tableRoad = withoutDiagnostics();
    figures.tableRoadMs = medianMs([&] { EXPECT_EQ(tableRoad(static_cast<uint16_t>(port)), us); });
    ProbeOptions probe;
    probe.greeting = kGreeting;
    // The hand-over is what is asked; the time is measured, not bounded
    // by the probe's own deadline on a loaded machine.
    probe.deadline = build_slowdown::scaled(probe.deadline);
    const auto secondStart = [&] {
        ++figures.probes;
        figures.handedOver += probeRunningCopy(port, "start" + std::to_string(++commandNumber), probe) ? 1 : 0;
    };
    figures.probeMs = medianMs(secondStart);
    probe.listenerOwner = tableRoad;
    figures.probeTableRoadMs = medianMs(secondStart);
    std::printf("%7ld rows: owner check %8.3f ms before (whole table), %8.3f ms diagnostics, %8.3f ms table "
                "road; second start %8.3f ms, %8.3f ms on the table road; %d of %d handed over\n",
                figures.rows, figures.tableWholeMs, figures.diagnosticsMs, figures.tableRoadMs, figures.probeMs,
                figures.probeTableRoadMs, figures.handedOver, figures.probes);
    std::fflush(stdout);
    return figures;
}

double loadOfLastMinute()
{
    std::ifstream loadFile("/proc/loadavg");
    double load = 0;
    loadFile >> load;
    return load;
}

// The part that runs in the namespace of its own.
void runInOwnNamespace()
{
    ASSERT_NO_FATAL_FAILURE(enterOwnNamespace());

    const ScratchFolder scratch("full_table_");
    ASSERT_FALSE(scratch.path.empty()) << std::strerror(errno);
    const std::string& folder = scratch.path;
    std::mutex mutex;
    std::vector<std::string> received;
    SingleInstanceServer::Options options;
    options.firstPort = kServicePort;
    options.portFolder = folder;
    options.greeting = kGreeting;
    options.clientDeadline = build_slowdown::scaled(options.clientDeadline);
    SingleInstanceServer server(std::move(options), [&](const std::string& argument) {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(argument);
    });
    ASSERT_TRUE(server.start());
    ASSERT_EQ(server.port(), kServicePort);

    int commandNumber = 0;
    std::vector<Figures> figures = {measure(kServicePort, commandNumber)};
    std::vector<int> floodListeners;
    for (const uint16_t port : kFloodPorts) {
        floodListeners.push_back(listenOn(port));
    }
    const auto fillStarted = Clock::now();
    for (const int target : {400, 50000, 100000}) {
        const long missing = target - tableRows();
        std::vector<std::thread> fillers;
        std::atomic<int> failed{0};
        for (int i = 0; i < kFloodThreads && missing > 0; ++i) {
            fillers.emplace_back([&, i] {
                const int count = static_cast<int>((missing + kFloodThreads - 1) / kFloodThreads);
                failed += addTimeWaitRows(floodListeners[i], kFloodPorts[i], count) ? 0 : 1;
            });
        }
        for (std::thread& filler : fillers) {
            filler.join();
        }
        ASSERT_EQ(failed.load(), 0);
        figures.push_back(measure(kServicePort, commandNumber));
    }
    const double fillSeconds = std::chrono::duration<double>(Clock::now() - fillStarted).count();
    server.stop();
    for (const int fd : floodListeners) {
        ::close(fd);
    }
    const double load = loadOfLastMinute();
    std::printf("table filled in %.1f s at load %.1f\n", fillSeconds, load);

    // TIME_WAIT rows live a minute: a machine too busy to make 100 k rows
    // well within it sees the first expire before the last are made.
    if (fillSeconds < 45) {
        EXPECT_GE(figures.back().rows, 95000) << "the table was not filled";
    } else {
        std::printf("the machine is too busy to hold 100 k rows (filled in %.1f s at load %.1f): the largest "
                    "table measured holds %ld rows\n",
                    fillSeconds, load, figures.back().rows);
    }
    for (const Figures& f : figures) {
        EXPECT_EQ(f.handedOver, f.probes) << f.rows << " rows";
    }
    EXPECT_EQ(received.size(), static_cast<std::size_t>(commandNumber));
    // Within 0.3 s of the empty table's, in this build; the figures of one
    // table are taken a moment apart, at the same load.
    const auto limitMs = 300.0 * build_slowdown::kBuildSlowdown;
    EXPECT_LT(figures.back().probeMs - figures.front().probeMs, limitMs);
    EXPECT_LT(figures.back().probeTableRoadMs - figures.front().probeTableRoadMs, limitMs);
    EXPECT_LT(figures.back().diagnosticsMs - figures.front().diagnosticsMs, limitMs);
    EXPECT_LT(figures.back().tableRoadMs - figures.front().tableRoadMs, limitMs);
}

// The parts a second start of the program plays beside the running copy, on
// the road where the kernel's socket diagnostics are refused to both.
local_socket_owner::ConnectionOwnersLookup connectionsWithoutDiagnostics()
{
    return local_socket_owner::kernelConnectionOwners([](uint16_t, uint16_t) { return socket_diagnostics::Answer(); });
}

constexpr uid_t kNobody = 65534;

// A child process as the user nobody running work; its exit code is what
// work returns. The child of this threaded process allocates nothing.
template <typename Work>
pid_t forkAsNobody(Work work)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(100);
        }
        ::_exit(work());
    }
    return pid;
}

int exitCodeOf(pid_t pid)
{
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

sockaddr_in loopbackAddress(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Fills the table with TIME_WAIT rows of another user's: processes of the
// user nobody make short connections to listeners of the test and close
// them first. The number of rows there are at the end.
long fillWithRowsOfNobody(long target)
{
    std::vector<int> listeners;
    for (const uint16_t port : kFloodPorts) {
        listeners.push_back(listenOn(port));
    }
    std::atomic<bool> filled{false};
    std::vector<std::thread> acceptors;
    for (const int listener : listeners) {
        acceptors.emplace_back([listener, &filled] {
            // Until the fillers are done and their queue is empty: a
            // connection left in it would be reset, and leave no row.
            for (;;) {
                pollfd wait{listener, POLLIN, 0};
                if (::poll(&wait, 1, 100) > 0) {
                    ::close(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
                } else if (filled.load()) {
                    break;
                }
            }
        });
    }
    // A few rounds: rows of the first may expire or never be made.
    for (int round = 0; round < 3 && tableRows() < target; ++round) {
        const long perPort = (target - tableRows() + kFloodThreads - 1) / kFloodThreads;
        std::vector<pid_t> fillers;
        for (const uint16_t port : kFloodPorts) {
            fillers.push_back(forkAsNobody([port, perPort] {
                const sockaddr_in address = loopbackAddress(port);
                for (long i = 0; i < perPort; ++i) {
                    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                        return 1;
                    }
                    ::close(client);
                }
                return 0;
            }));
        }
        for (const pid_t filler : fillers) {
            EXPECT_EQ(exitCodeOf(filler), 0) << "a filler of nobody's could not connect";
        }
    }
    filled = true;
    for (std::thread& acceptor : acceptors) {
        acceptor.join();
    }
    for (const int listener : listeners) {
        ::close(listener);
    }
    return tableRows();
}

// A loaded core per processor: processes that spin until ended.
class MachineLoad {
public:
    MachineLoad()
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                for (volatile unsigned long spin = 0;; spin = spin + 1) {
                }
            }
            spinners.push_back(pid);
        }
    }
    ~MachineLoad()
    {
        for (const pid_t pid : spinners) {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }

private:
    std::vector<pid_t> spinners;
};

// Another user's program connects to the service and sends a command: it
// must get nothing back (0), and 1 when something came, 2 when it could not
// connect.
pid_t foreignClient(uint16_t port, const std::string& command)
{
    return forkAsNobody([port, &command] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopbackAddress(port);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            return 2;
        }
        (void)!::send(fd, command.data(), command.size(), MSG_NOSIGNAL);
        char buffer[64];
        pollfd wait{fd, POLLIN, 0};
        // Until the service closes it, however long its look at the table.
        const bool answered = ::poll(&wait, 1, 60000) > 0 && ::recv(fd, buffer, sizeof buffer, 0) > 0;
        return answered ? 1 : 0;
    });
}

// What became of one second start.
enum class SecondStart { HandedOver, HandedOverLate, RanAsASecondCopy, Failed };

struct SecondStartRoad {
    std::string folder;
    local_socket_owner::ListenerOwnerLookup listenerOwner =
        local_socket_owner::kernelListenerOwner([](uint16_t) { return socket_diagnostics::Answer(); });

    ProbeOptions probe(std::chrono::milliseconds deadline) const
    {
        ProbeOptions o;
        o.greeting = kGreeting;
        o.deadline = deadline;
        o.listenerOwner = listenerOwner;
        o.ticketFolder = folder;
        return o;
    }

    // As the program starts: its probe to the port the port file names,
    // with the program's deadline; when that finds no copy of ours, a
    // service of its own, which hands over to a copy it meets as it starts
    // (with the longer deadline of a starting copy) or serves as a second
    // copy (kept in copies).
    SecondStart start(const std::string& argument, std::vector<std::unique_ptr<SingleInstanceServer>>& copies) const
    {
        const auto startedAt = std::chrono::system_clock::now();
        const int port = instance_channel::readPortFile(folder + "/ptdata", kServicePort);
        const ProbeOutcome outcome = probeForRunningCopy(port, argument, probe(ProbeOptions().deadline));
        if (outcome == ProbeOutcome::HandedOver) {
            return SecondStart::HandedOver;
        }
        SingleInstanceServer::Options o;
        o.firstPort = kServicePort;
        o.portFolder = folder;
        o.greeting = kGreeting;
        o.connectionOwners = connectionsWithoutDiagnostics();
        o.portFoundFree = outcome == ProbeOutcome::NothingListens ? port : 0;
        o.startedAt = startedAt;
        o.startLockWait = 10s;
        o.handOver = [this, argument](int at) { return probeRunningCopy(at, argument, probe(10s)); };
        auto copy = std::make_unique<SingleInstanceServer>(std::move(o), [](const std::string&) {});
        if (copy->start()) {
            copies.push_back(std::move(copy));
            return SecondStart::RanAsASecondCopy;
        }
        return copy->handedOver() ? SecondStart::HandedOverLate : SecondStart::Failed;
    }
};

// The kernel's diagnostics refused to the running copy and to every second
// start, 100 k TIME_WAIT rows of another user's, a loaded machine: each of
// 20 second starts hands over at once, no second copy runs, and another
// user's client gets nothing.
void runSecondStartsBesideAFullTableOfAnotherUser()
{
    ASSERT_NO_FATAL_FAILURE(enterOwnNamespace());
    const ScratchFolder scratch("full_table_starts_");
    ASSERT_FALSE(scratch.path.empty()) << std::strerror(errno);
    const std::string& folder = scratch.path;
    std::mutex mutex;
    std::vector<std::string> received;
    SingleInstanceServer::Options options;
    options.firstPort = kServicePort;
    options.portFolder = folder;
    options.greeting = kGreeting;
    options.connectionOwners = connectionsWithoutDiagnostics();
    auto running = std::make_unique<SingleInstanceServer>(std::move(options), [&](const std::string& argument) {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(argument);
    });
    ASSERT_TRUE(running->start());
    ASSERT_EQ(running->port(), kServicePort);

    const auto fillStarted = Clock::now();
    const long rows = fillWithRowsOfNobody(100000);
    const double fillSeconds = std::chrono::duration<double>(Clock::now() - fillStarted).count();
    // As the other test: a machine too busy to make the rows well within
    // their minute sees the first expire before the last are made.
    if (fillSeconds < 45) {
        EXPECT_GE(rows, 95000) << "the table was not filled";
    }

    constexpr int kStarts = 20;
    const std::string foreignCommand = instance_channel::kCommandPrefix + std::string("foreign");
    std::map<SecondStart, int> outcomes;
    std::vector<std::unique_ptr<SingleInstanceServer>> copies;
    pid_t foreign = -1;
    double load = 0;
    Clock::duration slowest{};
    {
        const MachineLoad machineLoad;
        const SecondStartRoad road{folder};
        for (int i = 0; i < kStarts; ++i) {
            if (i == kStarts / 2) {
                foreign = foreignClient(kServicePort, foreignCommand);
            }
            const auto started = Clock::now();
            ++outcomes[road.start("start" + std::to_string(i), copies)];
            slowest = std::max(slowest, Clock::now() - started);
        }
        load = loadOfLastMinute();
    }
    EXPECT_EQ(exitCodeOf(foreign), 0) << "another user's client: 1 answered, 2 not connected";
    const std::size_t copiesLeft = 1 + copies.size();
    copies.clear();
    running->stop();
    running.reset();
    std::printf("%ld rows (filled in %.1f s), load %.1f: %d of %d second starts handed over at once, %d late "
                "through a starting copy, %d ran as a second copy; %zu copies left running; slowest start %ld ms\n",
                rows, fillSeconds, load, outcomes[SecondStart::HandedOver], kStarts,
                outcomes[SecondStart::HandedOverLate], outcomes[SecondStart::RanAsASecondCopy], copiesLeft,
                static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));
    std::fflush(stdout);
    EXPECT_EQ(outcomes[SecondStart::HandedOver], kStarts);
    EXPECT_EQ(copiesLeft, 1u);
    std::vector<std::string> expected;
    for (int i = 0; i < kStarts; ++i) {
        expected.push_back("start" + std::to_string(i));
    }
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(received, expected) << "the foreign command must never arrive";
}

// 20 second starts as the program makes them, beside a running copy that
// tells no connection without a ticket for ours (its lookup names no owner,
// as a whole-table read that outlasts a second start's second would): each
// hands over at once by its ticket, and no second copy runs. The figures
// are printed under the row's name.
void expectEverySecondStartHandedOverByItsTicket(const char* row, const std::string& folder)
{
    SingleInstanceServer::Options options;
    options.firstPort = kServicePort;
    options.portFolder = folder;
    options.greeting = kGreeting;
    options.connectionOwners = [](const std::vector<uint16_t>& peerPorts, uint16_t) {
        return std::vector<std::optional<uid_t>>(peerPorts.size());
    };
    std::atomic<int> reachedRunning{0};
    auto running = std::make_unique<SingleInstanceServer>(std::move(options),
                                                          [&reachedRunning](const std::string&) { ++reachedRunning; });
    ASSERT_TRUE(running->start());
    ASSERT_EQ(running->port(), kServicePort);
    constexpr int kStarts = 20;
    std::map<SecondStart, int> outcomes;
    std::vector<std::unique_ptr<SingleInstanceServer>> copies;
    Clock::duration slowest{};
    const SecondStartRoad road{folder};
    for (int i = 0; i < kStarts; ++i) {
        const auto started = Clock::now();
        ++outcomes[road.start("start" + std::to_string(i), copies)];
        slowest = std::max(slowest, Clock::now() - started);
    }
    // The last command is taken on the service thread a moment after its
    // start has sent it.
    waitFor([&] { return reachedRunning.load() == kStarts; }, build_slowdown::scaled(2s));
    const std::size_t copiesLeft = 1 + copies.size();
    copies.clear();
    running.reset();
    std::printf("%s (%ld rows), load %.1f: %d of %d second starts handed over at once (%d of them to the running "
                "copy), %d late through a starting copy, %d ran as a second copy; %zu copies left running; slowest "
                "start %ld ms\n",
                row, tableRows(), loadOfLastMinute(), outcomes[SecondStart::HandedOver], kStarts, reachedRunning.load(),
                outcomes[SecondStart::HandedOverLate], outcomes[SecondStart::RanAsASecondCopy], copiesLeft,
                static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));
    std::fflush(stdout);
    EXPECT_EQ(outcomes[SecondStart::HandedOver], kStarts) << row;
    EXPECT_EQ(reachedRunning.load(), kStarts) << row;
    EXPECT_EQ(copiesLeft, 1u) << row;
}

// Where a second start could once leave no ticket: a data folder others may
// write (made so by the user, or under umask 002, and left so by the
// program), and every port the kernel would choose holding a TIME_WAIT row
// (its range narrowed to 64 ports, so that filling it is cheap), where a
// bind to port 0 is refused while a connect still finds a port.
void runSecondStartsWhereNoTicketCouldBeLeft()
{
    ASSERT_NO_FATAL_FAILURE(enterOwnNamespace());
    const ScratchFolder scratch("ticket_starts_");
    ASSERT_FALSE(scratch.path.empty()) << std::strerror(errno);
    const std::string& folder = scratch.path;

    ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
    expectEverySecondStartHandedOverByItsTicket("a data folder of mode 0775", folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);

    constexpr int kLowestChosen = 40000;
    constexpr int kHighestChosen = 40063;
    ASSERT_NO_FATAL_FAILURE(narrowLocalPortRange(kLowestChosen, kHighestChosen));
    const int flood = listenOn(kFloodPorts[0]);
    ASSERT_TRUE(fillLocalPortRange(flood, kFloodPorts[0], kHighestChosen - kLowestChosen + 1));
    ::close(flood);
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in any = loopbackAddress(0);
    const bool kernelGavePort = ::bind(probe, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
    const int bindError = errno;
    ::close(probe);
    ASSERT_FALSE(kernelGavePort) << "the kernel still had a port of its range to give";
    EXPECT_EQ(bindError, EADDRINUSE);
    expectEverySecondStartHandedOverByItsTicket("every chosen port in TIME_WAIT", folder);
}

// Runs the running case's body alone in a network namespace of its own: in
// the child that runAloneInOwnNamespace starts for it, whose filter names
// the case (which needs root; needsRootFor says what for).
void runAsRootInOwnNamespace(void (*body)(), const char* needsRootFor,
                             std::chrono::seconds bound = kAloneInOwnNamespaceBound)
{
    if (insideOwnNamespace()) {
        body();
        return;
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, for " << needsRootFor;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    runAloneInOwnNamespace(std::string(test->test_suite_name()) + "." + test->name(), bound);
}

TEST(SecondStartInAFullTable, HandsOverAndTakesAboutAsLongAsInAnEmptyTable)
{
#if defined(QEV_TEST_BUILD_THREAD_SANITIZER)
    // Each of the 100 k connections costs this build many times what it
    // costs the others: on a loaded machine the first rows expire before
    // the last are made. The code measured here has no threads of its own.
    GTEST_SKIP() << "runs in the plain and AddressSanitizer builds";
#endif
    runAsRootInOwnNamespace(runInOwnNamespace, "a network namespace of its own");
}

TEST(SecondStartInAFullTable, WithoutDiagnosticsEverySecondStartHandsOverAndAnotherUserGetsNothing)
{
#if defined(QEV_TEST_BUILD_THREAD_SANITIZER)
    GTEST_SKIP() << "runs in the plain and AddressSanitizer builds, as the test above";
#endif
    runAsRootInOwnNamespace(runSecondStartsBesideAFullTableOfAnotherUser,
                            "a network namespace of its own and a user of another's");
}

TEST(SecondStartInAFullTable, WhereNoTicketCouldOnceBeLeftEverySecondStartHandsOverByItsTicket)
{
    runAsRootInOwnNamespace(runSecondStartsWhereNoTicketCouldBeLeft, "a network namespace of its own",
                            std::chrono::seconds(60));
}

} // namespace
