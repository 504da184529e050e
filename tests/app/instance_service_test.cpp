// The running copy's single-instance service in one process: the ports it
// takes and publishes, the second starts it serves (by their tickets or by
// the kernel's word), and the clients it refuses, real sockets on 127.0.0.1
// with stand-ins only for sockets of other users.
#include "app/startup/HandOverTicket.h"
#include "app/startup/InstanceChannel.h"
#include "app/startup/LocalSocketOwner.h"
#include "app/startup/RunningCopyProbe.h"
#include "app/startup/SingleInstanceServer.h"
#include "app/startup/StartupFacts.h"
#include "app/support/foreign_peer.h"
#include "app/support/instance_service_support.h"
#include "app/support/own_network_namespace.h"
#include "app/support/startup_test_support.h"
#include "build_slowdown.h"
#include "machine_load.h"

#include <gtest/gtest.h>
#if defined(QEV_TEST_BUILD_ADDRESS_SANITIZER) || defined(QEV_TEST_BUILD_THREAD_SANITIZER)
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A command handler that holds the service in its first command until the
// test lets it go, as a slow one would: what comes meanwhile waits in the
// service's queue.
class HeldHandler {
public:
    SingleInstanceServer::CommandHandler handler()
    {
        return [this](const std::string& argument) {
            std::unique_lock<std::mutex> lock(mutex);
            received.push_back(argument);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        };
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, build_slowdown::scaled(5s), [this] { return entered; });
    }
    void release()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    // The commands handled, once there are that many.
    std::optional<std::vector<std::string>> waitReceived(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, build_slowdown::scaled(5s), [&] { return received.size() == count; })) {
            return std::nullopt;
        }
        return received;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::vector<std::string> received;
};

// The heap bytes the program holds, by its allocator's count: what the
// service keeps, without the pages a sanitizer's allocator and shadow take
// of their own (freed blocks wait in ASan's quarantine on fresh pages, which
// grows the resident size by megabytes on a busy machine).
long heldHeapBytes()
{
#if defined(QEV_TEST_BUILD_ADDRESS_SANITIZER) || defined(QEV_TEST_BUILD_THREAD_SANITIZER)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<long>(mallinfo2().uordblks);
#endif
}

// Connects to the port and sends the text at once, without waiting for a
// greeting: what another user's program would try. With awaitClose it then
// holds the connection until the service closes it (at most two seconds),
// so that its row in the socket table stays live meanwhile. With a
// connectBound, a connect that waits longer (for a handshake the kernel
// retries after seconds while the service's queue is full) gives up.
bool connectAndSend(int port, const std::string& text, bool awaitClose,
                    std::chrono::milliseconds connectBound = std::chrono::milliseconds::zero())
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    if (connectBound > std::chrono::milliseconds::zero()) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(connectBound);
        const timeval bound{static_cast<time_t>(seconds.count()),
                            static_cast<suseconds_t>((connectBound - seconds).count() * 1000)};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (connected) {
        (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }
    if (connected && awaitClose) {
        char buffer[64];
        pollfd wait{fd, POLLIN, 0};
        while (::poll(&wait, 1, 2000) > 0 && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
    }
    ::close(fd);
    return connected;
}

bool connectSendClose(int port, const std::string& text)
{
    return connectAndSend(port, text, false);
}

// The kernel's owner lookup with its diagnostics answering every question
// with outcome: refused, or without their TCP module.
local_socket_owner::ConnectionOwnersLookup withoutDiagnostics(socket_diagnostics::Outcome outcome)
{
    return local_socket_owner::kernelConnectionOwners([outcome](uint16_t, uint16_t) {
        socket_diagnostics::Answer answer;
        answer.outcome = outcome;
        return answer;
    });
}

// A lookup that names another user for every connection; lookups, where
// given, counts the connections it was asked about.
local_socket_owner::ConnectionOwnersLookup ofAnotherUser(std::atomic<int>* lookups = nullptr)
{
    return [lookups](const std::vector<uint16_t>& peerPorts, uint16_t) {
        if (lookups != nullptr) {
            *lookups += static_cast<int>(peerPorts.size());
        }
        return std::vector<std::optional<uid_t>>(peerPorts.size(), ::geteuid() + 1);
    };
}

// A lookup that names another user, but only once released: the service's
// thread waits in it, as on a kernel slow to read a whole table. It is
// released when it goes, so a failed assertion leaves no thread waiting.
class HeldLookup {
public:
    ~HeldLookup() { release(); }
    local_socket_owner::ConnectionOwnersLookup lookup() const
    {
        return [state = state](const std::vector<uint16_t>& peerPorts, uint16_t) {
            ++state->asked;
            state->answered.wait();
            return std::vector<std::optional<uid_t>>(peerPorts.size(), ::geteuid() + 1);
        };
    }
    // How many questions came (each about a batch of connections).
    int asked() const { return state->asked.load(); }
    void release()
    {
        if (!state->released) {
            state->released = true;
            state->answer.set_value();
        }
    }

private:
    // Shared with the lookup, which the service may still hold.
    struct State {
        std::promise<void> answer;
        std::shared_future<void> answered = answer.get_future().share();
        std::atomic<int> asked{0};
        bool released = false; // the test's thread only
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

double processCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processes of the user nobody that connect to the port, send a command and
// close, over and over, until ended; they count their connections in memory
// they share with the test.
class Churners {
public:
    // holding: each connection is held until the service closes it.
    Churners(int port, int count, bool holding)
        : shared(static_cast<Shared*>(
              ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0)))
    {
        new (shared) Shared();
        // Made before the fork: the children allocate nothing.
        const std::string command = instance_channel::kCommandPrefix + std::string("flood");
        for (int i = 0; i < count; ++i) {
            pids.push_back(forkAsNobody([this, port, holding, &command] {
                while (!shared->stop.load()) {
                    // Bounded, so that a churner sees the end soon after it
                    // is asked, whatever the service's queue holds.
                    if (connectAndSend(port, command, holding, 1s)) {
                        ++shared->connections;
                    }
                }
                return 0;
            }));
        }
    }
    ~Churners()
    {
        end();
        ::munmap(shared, sizeof(Shared));
    }
    long connections() const { return shared->connections.load(); }
    // Ends every churner; the number of them that did not exit with 0.
    int end()
    {
        shared->stop = true;
        int failed = 0;
        for (const pid_t pid : pids) {
            failed += pid > 0 && exitCodeOf(pid) == 0 ? 0 : 1;
        }
        pids.clear();
        return failed;
    }

private:
    struct Shared {
        std::atomic<long> connections{0};
        std::atomic<bool> stop{false};
    };
    Shared* shared;
    std::vector<pid_t> pids;
};


// --- Port file and start-up facts -------------------------------------

TEST(PortFile, NamesAPortOrFallsBack)
{
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"3877", 3877},    {"4000abc", 4000}, {" 4001", 4001}, {"0", 3874},      {"", 3874},
        {"garbage", 3874}, {"-5", 3874},      {"70000", 3874}, {"65535", 65535}, {"99999999999999999999", 3874}};
    for (const Case& c : cases) {
        EXPECT_EQ(instance_channel::portFromText(c.text, 3874), c.expected) << '"' << c.text << '"';
    }
}

TEST(PortFile, MissingOrEmptyFileFallsBack)
{
    EXPECT_EQ(instance_channel::readPortFile("/nonexistent/ptdata", 3874), 3874);
    char path[] = "/tmp/ptdata_XXXXXX";
    const int fd = ::mkstemp(path);
    ::close(fd);
    EXPECT_EQ(instance_channel::readPortFile(path, 3874), 3874);
    writeTextFile(path, "4123");
    EXPECT_EQ(instance_channel::readPortFile(path, 3874), 4123);
    std::remove(path);
}

// A port file of 100 MB (sparse) is damaged: it is not read, the start goes
// on at once with the first port.
TEST(PortFile, AFileLargerThanAnyPortFileIsNotRead)
{
    char path[] = "/tmp/ptdata_XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "4123", 4), 4);
    ASSERT_EQ(::ftruncate(fd, 100 << 20), 0);
    ::close(fd);
    const auto started = Clock::now();
    EXPECT_EQ(instance_channel::readPortFile(path, 3874), 3874);
    const auto took = Clock::now() - started;
    std::printf("a 100 MB port file: %ld us\n",
                static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    EXPECT_LT(took, build_slowdown::scaled(50ms));
    // The largest a port file may be is still read.
    writeTextFile(path, "4123" + std::string(instance_channel::kMaxPortFileBytes - 4, ' '));
    EXPECT_EQ(instance_channel::readPortFile(path, 3874), 4123);
    std::remove(path);
}

TEST(StartupFacts, SquareCornersOnDeepinAndUnionDesktops)
{
    struct Case {
        const char* product;
        int radius;
    };
    const Case cases[] = {{"Deepin_20.9", 0}, {"UnionTech_OS_Desktop_20", 0}, {"uniontech", 0},           {"UNION", 0},
                          {"macOS_13.4", 11}, {"Debian_GNU/Linux_12", 11},    {"Ubuntu_22.04.3_LTS", 11}, {"", 11}};
    for (const Case& c : cases) {
        EXPECT_EQ(windowRadiusForProduct(c.product), c.radius) << c.product;
    }
}

TEST(StartupFacts, TheGreetingIsTwentyThreeCharacters)
{
    EXPECT_EQ(instance_channel::greeting().size(), 23u);
}

// --- Hand-over ---------------------------------------------------------

TEST_F(InstanceServiceTest, ASecondStartHandsItsArgumentOver)
{
    const int port = startServer(answeringOptions(freeLoopbackPort()));
    ASSERT_NE(port, 0);
    EXPECT_EQ(readTextFile(folder + "/ptdata"), std::to_string(port));
    const std::string longUrl = "openqevclient://open?" + std::string(5000, 'u');
    const std::vector<std::string> arguments = {"x", "", longUrl};
    for (const std::string& argument : arguments) {
        EXPECT_TRUE(probeRunningCopy(port, argument, answeredProbe()));
    }
    ASSERT_TRUE(waitFor([this] { return commands.count() == 3; }));
    EXPECT_EQ(commands.list(), arguments);
}

TEST_F(InstanceServiceTest, AnArgumentLongerThanTheServiceReadsIsCutNotLost)
{
    const int port = startServer(answeringOptions(freeLoopbackPort()));
    EXPECT_TRUE(probeRunningCopy(port, std::string(50000, 'a'), answeredProbe()));
    ASSERT_TRUE(waitFor([this] { return commands.count() == 1; }));
    EXPECT_EQ(commands.list().at(0), std::string(10240 - 10, 'a'));
}

// The service comes to a client only after its deadline (the handler of
// the command before it was slow): the command it had sent whole in time
// is taken whole, not cut at what one read gives.
TEST_F(InstanceServiceTest, ACommandSentInTimeIsTakenWholeWhenTheServiceComesLate)
{
    SingleInstanceServer::Options o = options(freeLoopbackPort());
    const auto deadline = build_slowdown::scaled(100ms);
    o.clientDeadline = deadline;
    HeldHandler held;
    server = std::make_unique<SingleInstanceServer>(std::move(o), held.handler());
    ASSERT_TRUE(server->start());
    RawClient first(server->port());
    RawClient second(server->port());
    ASSERT_EQ(first.readGreeting(), kGreeting);
    ASSERT_EQ(second.readGreeting(), kGreeting);
    // Both were accepted before their greetings were read.
    const auto deadlinesPassed = Clock::now() + deadline;
    first.send("newWindow#first");
    ::shutdown(first.fd, SHUT_WR);
    ASSERT_TRUE(held.waitEntered());
    const std::string command = "newWindow#" + std::string(10240 - 10, 'b');
    second.send(command);
    ::shutdown(second.fd, SHUT_WR);
    // What the case is about: the second client's deadline passes while
    // the service is held.
    std::this_thread::sleep_until(deadlinesPassed);
    held.release();
    EXPECT_EQ(second.readAll(), "");
    const std::optional<std::vector<std::string>> received = held.waitReceived(2);
    ASSERT_TRUE(received);
    EXPECT_EQ((*received)[1], command.substr(10));
}

// A second start that gave up ends its connection with a reset; when the
// service accepts it only afterwards (held by the command before it), the
// connection has no peer left to ask for. It is logged as what it is, a
// connection closed before the greeting, from the port it came from, and
// not taken for one from outside the loopback.
TEST_F(InstanceServiceTest, AConnectionResetBeforeItWasAcceptedIsLoggedAsClosedBeforeTheGreeting)
{
    // Given back before the test's findings are printed.
    std::optional<StdoutCapture> output;
    output.emplace();
    HeldHandler held;
    server = std::make_unique<SingleInstanceServer>(options(freeLoopbackPort()), held.handler());
    ASSERT_TRUE(server->start());
    {
        RawClient holding(server->port());
        ASSERT_EQ(holding.readGreeting(), kGreeting);
        holding.send("newWindow#holding");
    }
    ASSERT_TRUE(held.waitEntered());
    // Connected while the service is held, then reset, as a probe past its
    // deadline ends.
    uint16_t resetPort = 0;
    {
        RawClient gaveUp(server->port());
        ASSERT_TRUE(gaveUp.connected);
        sockaddr_in end{};
        socklen_t length = sizeof end;
        ASSERT_EQ(::getsockname(gaveUp.fd, reinterpret_cast<sockaddr*>(&end), &length), 0);
        resetPort = ntohs(end.sin_port);
        const linger reset{1, 0};
        ASSERT_EQ(::setsockopt(gaveUp.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    }
    // The next one comes after it in the service's queue: once its command
    // has arrived, the reset one has been looked at.
    RawClient next(server->port());
    held.release();
    ASSERT_EQ(next.readGreeting(), kGreeting);
    next.send("newWindow#next");
    ::shutdown(next.fd, SHUT_WR);
    ASSERT_TRUE(held.waitReceived(2));
    const std::string text = output->text();
    output.reset();
    EXPECT_NE(text.find("the last from port " + std::to_string(resetPort) + ": closed before the greeting"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("outside the loopback"), std::string::npos) << text;
}

TEST_F(InstanceServiceTest, ATextThatIsNotACommandDoesNothing)
{
    StdoutCapture output;
    const int port = startServer(options(freeLoopbackPort()));
    for (const char* text : {" newWindow#x", "newwindow#x", "newWindow"}) {
        RawClient client(port);
        ASSERT_EQ(client.readGreeting(), kGreeting);
        client.send(text);
        ::shutdown(client.fd, SHUT_WR);
        EXPECT_EQ(client.readAll(), ""); // nothing is sent back; the service closes
    }
    EXPECT_TRUE(waitFor([&output] { return countOf(output.text(), "fromClientDataStr : ") == 3; }));
    EXPECT_EQ(commands.count(), 0u);
}

TEST_F(InstanceServiceTest, TheServiceMovesPastPortsInUseAndPublishesTheOneItGot)
{
    const uint16_t base = freeLoopbackPorts(4);
    std::vector<std::unique_ptr<ForeignPeer>> taken;
    for (int i = 0; i < 3; ++i) {
        taken.push_back(std::make_unique<ForeignPeer>(ForeignPeer::Behaviour::Silent, base + i));
    }
    StdoutCapture output;
    const int port = startServer(options(base));
    EXPECT_EQ(port, base + 3);
    EXPECT_EQ(readTextFile(folder + "/ptdata"), std::to_string(base + 3));
    const std::string printed = output.text();
    EXPECT_EQ(countOf(printed, "更换端口 "), 3);
    EXPECT_NE(printed.find("更换端口 " + std::to_string(base + 3) + " \n"), std::string::npos);
    EXPECT_NE(printed.find("====onStartThread g_server_port " + std::to_string(base + 3)), std::string::npos);
}

// Copies of the program started at the same instant, each after a probe that
// found nothing listening at the port of the port file: the first port, or
// another one (a port file left by a copy that ran on a later port). They
// may all bind the first port (SO_REUSEADDR) before one listens, or come to
// it once one listens there. One serves; every other hands its argument to
// it.
TEST_F(InstanceServiceTest, OfCopiesStartedAtOnceOneServesAndTheOthersHandOver)
{
    constexpr int kCopies = 4;
    for (int round = 0; round < 40; ++round) {
        const bool portFileNamedAnother = round % 2 == 1;
        SCOPED_TRACE(std::to_string(round) + (portFileNamedAnother ? ": port file named another port" : ""));
        std::remove((folder + "/ptdata").c_str());
        const int first = freeLoopbackPorts(kCopies + 3);
        const auto started = std::chrono::system_clock::now();
        std::vector<std::unique_ptr<SingleInstanceServer>> copies;
        for (int i = 0; i < kCopies; ++i) {
            SingleInstanceServer::Options o = answeringOptions(first);
            o.portFoundFree = portFileNamedAnother ? first + kCopies + 2 : first;
            o.startedAt = started;
            o.handOver = [i](int port) { return probeRunningCopy(port, "copy" + std::to_string(i), answeredProbe()); };
            copies.push_back(std::make_unique<SingleInstanceServer>(std::move(o), commands.handler()));
        }
        const std::size_t before = commands.count();
        std::atomic<int> waiting{kCopies};
        std::vector<std::thread> starts;
        std::vector<char> serving(kCopies, 0);
        for (int i = 0; i < kCopies; ++i) {
            starts.emplace_back([&, i] {
                --waiting;
                while (waiting.load() > 0) {
                    std::this_thread::yield();
                }
                serving[i] = copies[i]->start() ? 1 : 0;
            });
        }
        for (std::thread& start : starts) {
            start.join();
        }
        int servingCount = 0;
        int handedOver = 0;
        int port = 0;
        for (int i = 0; i < kCopies; ++i) {
            servingCount += serving[i];
            handedOver += copies[i]->handedOver() ? 1 : 0;
            port = serving[i] ? copies[i]->port() : port;
        }
        EXPECT_EQ(servingCount, 1);
        EXPECT_EQ(handedOver, kCopies - 1);
        EXPECT_TRUE(waitFor([&] { return commands.count() == before + kCopies - 1; }));
        EXPECT_EQ(readTextFile(folder + "/ptdata"), std::to_string(port));
    }
}

// A port file written since this process started, or a few seconds before
// (a copy started together with it that came to its start-up sooner), names
// a copy started at about the same moment: the argument goes to it,
// whatever port the probe read and whether that copy greeted the probe in
// time. One written long before names a copy that ran or runs long since,
// which the probe has asked already: the service starts on its own ports.
TEST_F(InstanceServiceTest, APortFileWrittenSinceTheStartNamesTheCopyToHandOverTo)
{
    const struct {
        const char* name;
        std::chrono::seconds writtenAfterTheStart;
        bool handsOver;
    } cases[] = {
        {"written after the start", 2s, true},
        {"written five seconds before", -5s, true},
        {"written a minute before", -60s, false},
        {"written an hour before", -3600s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t base = freeLoopbackPorts(3);
        SingleInstanceServer running(answeringOptions(base + 1), commands.handler());
        ASSERT_TRUE(running.start());
        const auto started = std::chrono::system_clock::now();
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {std::chrono::system_clock::to_time_t(started + c.writtenAfterTheStart), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/ptdata").c_str(), times, 0), 0);

        std::vector<int> handedTo;
        SingleInstanceServer::Options o = answeringOptions(base);
        o.startedAt = started;
        // The probe read another port (the first one, found free).
        o.portFoundFree = base;
        o.handOver = [&](int port) {
            handedTo.push_back(port);
            return probeRunningCopy(port, "later copy", answeredProbe());
        };
        // The cases before this one handed their commands over too.
        const std::size_t before = commands.count();
        SingleInstanceServer later(std::move(o), commands.handler());
        const bool serving = later.start();
        EXPECT_EQ(serving, !c.handsOver);
        EXPECT_EQ(later.handedOver(), c.handsOver);
        EXPECT_EQ(handedTo, c.handsOver ? std::vector<int>{base + 1} : std::vector<int>{});
        if (c.handsOver) {
            EXPECT_TRUE(waitFor([&] { return commands.count() == before + 1; }));
        } else {
            EXPECT_EQ(later.port(), base);
        }
        later.stop();
        running.stop();
        std::remove((folder + "/ptdata").c_str());
    }
}

TEST_F(InstanceServiceTest, WhenNoPortCanBeBoundThePortFileIsNotWritten)
{
    const uint16_t base = freeLoopbackPorts(2);
    ForeignPeer first(ForeignPeer::Behaviour::Silent, base);
    ForeignPeer second(ForeignPeer::Behaviour::Silent, base + 1);
    SingleInstanceServer::Options o = options(base);
    o.bindAttempts = 2;
    server = std::make_unique<SingleInstanceServer>(std::move(o), commands.handler());
    EXPECT_FALSE(server->start());
    EXPECT_TRUE(server->hasEnded());
    EXPECT_FALSE(server->handedOver());
    EXPECT_EQ(server->port(), 0);
    EXPECT_EQ(readTextFile(folder + "/ptdata"), "");
}

// --- Other users and bad clients ----------------------------------------

TEST_F(InstanceServiceTest, AConnectionOfAnotherUserIsRefusedBeforeTheGreeting)
{
    SingleInstanceServer::Options o = options(freeLoopbackPort());
    std::atomic<int> lookups{0};
    o.connectionOwners = ofAnotherUser(&lookups);
    const int port = startServer(std::move(o));
    {
        RawClient client(port);
        EXPECT_EQ(client.readAll(), "");
    }
    EXPECT_FALSE(probeRunningCopy(port, "x", probeOptions()));
    EXPECT_EQ(lookups.load(), 2);
    EXPECT_EQ(commands.count(), 0u);
}

// Another user's program connects, sends a command and closes before the
// service looks: its row is then no longer live, and must not pass for ours
// (as root, the kernel's 0 for such rows is our own uid).
TEST_F(InstanceServiceTest, CommandsOfAnotherUserNeverArriveWithTheKernelLookup)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run a client as another user (nobody)";
    }
    const int port = startServer(answeringOptions(freeLoopbackPort()));
    constexpr int kConnections = 1000;
    // Made before the fork: the child allocates nothing.
    const std::string command = instance_channel::kCommandPrefix + std::string("foreign");
    const pid_t child = forkAsNobody([port, &command] {
        int connected = 0;
        for (int i = 0; i < kConnections; ++i) {
            connected += connectSendClose(port, command) ? 1 : 0;
        }
        return connected == kConnections ? 0 : 1;
    });
    ASSERT_GT(child, 0);
    EXPECT_EQ(exitCodeOf(child), 0);
    // Our own user is still served, after every foreign connection.
    EXPECT_TRUE(probeRunningCopy(port, "ours", answeredProbe()));
    ASSERT_TRUE(waitFor([this] { return commands.count() >= 1; }));
    EXPECT_EQ(commands.list(), std::vector<std::string>{"ours"});
}

// A flood of connections from another user must not make a real second
// start miss its greeting: it would become a copy of its own.
TEST_F(InstanceServiceTest, ASecondStartHandsOverDuringAFloodFromAnotherUser)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run the flood as another user (nobody)";
    }
    const int port = startServer(answeringOptions(freeLoopbackPort()));
    int started[2];
    int stop[2];
    ASSERT_EQ(::pipe(started), 0);
    ASSERT_EQ(::pipe(stop), 0);
    constexpr int kFlood = 1000;
    // Made before the fork: the child allocates nothing.
    const std::string command = instance_channel::kCommandPrefix + std::string("flood");
    const pid_t child = forkAsNobody([&] {
        ::close(started[0]);
        ::close(stop[1]);
        int made = 0;
        bool stopAsked = false;
        // At least the whole flood, and on until the second starts are done.
        while (made < kFlood || !stopAsked) {
            connectSendClose(port, command);
            if (++made == 50) {
                (void)!::write(started[1], "s", 1);
            }
            pollfd wait{stop[0], POLLIN, 0};
            stopAsked = stopAsked || ::poll(&wait, 1, 0) > 0;
        }
        return 0;
    });
    ASSERT_GT(child, 0);
    ::close(started[1]);
    ::close(stop[0]);
    char byte = 0;
    ASSERT_EQ(::read(started[0], &byte, 1), 1);
    int handedOver = 0;
    for (int i = 0; i < 5; ++i) {
        handedOver += probeRunningCopy(port, "start" + std::to_string(i), answeredProbe()) ? 1 : 0;
    }
    (void)!::write(stop[1], "x", 1);
    EXPECT_EQ(exitCodeOf(child), 0);
    ::close(started[0]);
    ::close(stop[1]);
    EXPECT_EQ(handedOver, 5);
    ASSERT_TRUE(waitFor([this] { return commands.count() >= 5; }));
    EXPECT_EQ(commands.list(), (std::vector<std::string>{"start0", "start1", "start2", "start3", "start4"}));
}

// The kernel's socket diagnostics refused (a sandbox) or without their TCP
// module (every question answered "no such connection"): the owner comes
// from the socket table, and our own starts are still served.
TEST_F(InstanceServiceTest, WithoutTheKernelsDiagnosticsOurOwnStartsAreStillServed)
{
    const socket_diagnostics::Outcome outcomes[] = {socket_diagnostics::Outcome::Unavailable,
                                                    socket_diagnostics::Outcome::NoSuchConnection};
    for (const socket_diagnostics::Outcome outcome : outcomes) {
        SCOPED_TRACE(static_cast<int>(outcome));
        SingleInstanceServer::Options o = options(freeLoopbackPort());
        o.connectionOwners = withoutDiagnostics(outcome);
        const std::size_t before = commands.count();
        const int port = startServer(std::move(o));
        EXPECT_TRUE(probeRunningCopy(port, "ours", answeredProbe()));
        EXPECT_TRUE(waitFor([&] { return commands.count() == before + 1; }));
        server.reset();
    }
    EXPECT_EQ(commands.list(), (std::vector<std::string>{"ours", "ours"}));
}

// Another user's churners keep the service's queue full while our user
// starts the program again, on both roads of the owner lookup, with
// connections closed at once and held open; the figures are printed. Our
// starts are handed over and stop() ends the service within a second
// whatever is queued.
//
// Each road runs in a network namespace of its own (root, as the churners
// need): on the socket-table road the service reads the whole table for
// each batch of held connections, and the machine's table holds the rows of
// whatever else runs there (tens of thousands of TIME_WAIT rows beside a
// test suite) and the rows the roads before left for a minute, which would
// make this case measure the machine rather than the service.
TEST_F(InstanceServiceTest, AFloodFromAnotherUserNeitherHoldsUpOurStartsNorTheExit)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run the flood as another user (nobody) in a network namespace of its own";
    }
    if (!insideOwnNamespace()) {
        runAloneInOwnNamespace("InstanceServiceTest.AFloodFromAnotherUserNeitherHoldsUpOurStartsNorTheExit");
        return;
    }
    struct Road {
        const char* name;
        local_socket_owner::ConnectionOwnersLookup lookup;
    };
    const Road roads[] = {{"socket diagnostics", local_socket_owner::kernelConnectionOwners()},
                          {"socket table", withoutDiagnostics(socket_diagnostics::Outcome::Unavailable)}};
    // The slowest road, held connections on the table road, waits for a
    // table read on a thread of its own for each few of them: 11 s at a load
    // of 51 in the AddressSanitizer build. A road that misses this bound
    // still leaves the case within its two minutes.
    const auto floodStartBound = build_slowdown::scaled(5s);
    for (const auto& [road, holding] : {std::pair(&roads[0], false), std::pair(&roads[0], true),
                                        std::pair(&roads[1], false), std::pair(&roads[1], true)}) {
        SCOPED_TRACE(std::string(road->name) + (holding ? ", held" : ", closed at once"));
        ASSERT_NO_FATAL_FAILURE(enterOwnNamespace());
        SingleInstanceServer::Options o = answeringOptions(freeLoopbackPort());
        o.connectionOwners = road->lookup;
        const std::size_t before = commands.count();
        const int port = startServer(std::move(o));
        const auto floodStarted = Clock::now();
        Churners churners(port, 4, holding);
        ASSERT_TRUE(waitFor([&] { return churners.connections() >= 400; }, floodStartBound))
            << churners.connections() << " connections, load " << machine_load::lastMinute();
        const auto floodStart = Clock::now() - floodStarted;

        const long connectionsBefore = churners.connections();
        const double cpuBefore = processCpuSeconds();
        int handedOver = 0;
        Clock::duration slowest{};
        for (int i = 0; i < 5; ++i) {
            const auto started = Clock::now();
            handedOver += probeRunningCopy(port, "start" + std::to_string(i), answeredProbe()) ? 1 : 0;
            slowest = std::max(slowest, Clock::now() - started);
        }
        const long refused = churners.connections() - connectionsBefore;
        const double cpu = processCpuSeconds() - cpuBefore;

        EXPECT_TRUE(waitFor([&] { return commands.count() == before + 5; }, build_slowdown::scaled(2s)))
            << ::testing::PrintToString(commands.list());
        const auto stopping = Clock::now();
        server->stop();
        const auto stopTime = Clock::now() - stopping;
        EXPECT_EQ(churners.end(), 0);

        const auto ms = [](Clock::duration d) {
            return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
        };
        std::printf("%s, %s: the first 400 foreign connections in %ld ms; %d of 5 starts handed over, slowest %ld "
                    "ms; %ld foreign connections, %.3f ms of CPU each; stop() took %ld ms; load %.1f\n",
                    road->name, holding ? "held" : "closed at once", ms(floodStart), handedOver, ms(slowest), refused,
                    refused > 0 ? cpu * 1000 / refused : 0.0, ms(stopTime), machine_load::lastMinute());
        std::fflush(stdout);
        EXPECT_EQ(handedOver, 5);
        EXPECT_LT(stopTime, build_slowdown::scaled(1s));
        server.reset();
    }
}

// A second start that left its ticket is served without a question to the
// kernel: here the kernel would name another user for every connection.
// Its ticket is gone once the probe ends, whatever became of it.
TEST_F(InstanceServiceTest, ASecondStartWithItsTicketIsServedWithoutAskingTheKernel)
{
    SingleInstanceServer::Options o = answeringOptions(freeLoopbackPort());
    std::atomic<int> lookups{0};
    o.connectionOwners = ofAnotherUser(&lookups);
    const int port = startServer(std::move(o));
    for (const std::string argument : {"first", "second", ""}) {
        EXPECT_EQ(probeForRunningCopy(port, argument, ticketedProbe()), ProbeOutcome::HandedOver);
        EXPECT_TRUE(folderHoldsNoTicket());
    }
    EXPECT_TRUE(waitFor([this] { return commands.count() == 3; }));
    EXPECT_EQ(commands.list(), (std::vector<std::string>{"first", "second", ""}));
    EXPECT_EQ(lookups.load(), 0);
    // The ticket is what let them in: without it, the kernel's answer holds.
    EXPECT_EQ(probeForRunningCopy(port, "no ticket", answeredProbe()), ProbeOutcome::NotHandedOver);
    EXPECT_EQ(lookups.load(), 1);

    ProbeOptions toAnotherUser = ticketedProbe();
    toAnotherUser.listenerOwner = [](uint16_t) { return std::optional<uid_t>(::geteuid() + 1); };
    EXPECT_EQ(probeForRunningCopy(port, "x", toAnotherUser), ProbeOutcome::NotHandedOver);
    EXPECT_TRUE(folderHoldsNoTicket());
    EXPECT_EQ(probeForRunningCopy(freeLoopbackPort(), "x", ticketedProbe()), ProbeOutcome::NothingListens);
    EXPECT_TRUE(folderHoldsNoTicket());
}

// The kernel is slow to answer about a connection without a ticket (a
// whole table's read, where its diagnostics are refused): a second start
// with its ticket is served meanwhile, and the other connection is
// settled by the answer when it comes.
TEST_F(InstanceServiceTest, ASecondStartWithItsTicketIsServedWhileTheKernelIsAskedAboutAnother)
{
    SingleInstanceServer::Options o = answeringOptions(freeLoopbackPort());
    HeldLookup kernel;
    o.connectionOwners = kernel.lookup();
    const int port = startServer(std::move(o));
    RawClient other(port);
    ASSERT_TRUE(other.connected);
    ASSERT_TRUE(waitFor([&] { return kernel.asked() == 1; }));
    EXPECT_EQ(probeForRunningCopy(port, "while asking", ticketedProbe()), ProbeOutcome::HandedOver);
    EXPECT_TRUE(waitFor([this] { return commands.count() == 1; }));
    kernel.release();
    EXPECT_EQ(other.readAll(), "") << "refused by the answer";
    EXPECT_EQ(commands.list(), std::vector<std::string>{"while asking"});
}

// Another user's program, in a data folder of ours that it may read (0755),
// tries to leave a ticket for the port it connects from, then sends a
// command: it can make no file there, the kernel names it, and it gets
// nothing, on the table road too.
TEST_F(InstanceServiceTest, AnotherUserCanLeaveNoTicketAndGetsNothing)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run a client as another user (nobody)";
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    for (const auto& [road, lookup] :
         {std::pair("socket diagnostics", local_socket_owner::kernelConnectionOwners()),
          std::pair("socket table", withoutDiagnostics(socket_diagnostics::Outcome::Unavailable))}) {
        SCOPED_TRACE(road);
        SingleInstanceServer::Options o = answeringOptions(freeLoopbackPort());
        o.connectionOwners = lookup;
        const int port = startServer(std::move(o));
        // Made before the fork: the child allocates nothing.
        const std::string command = instance_channel::kCommandPrefix + std::string("foreign");
        const std::string prefix = folder + "/" + HandOverTicket::kNamePrefix;
        char path[512] = {};
        const pid_t child = forkAsNobody([&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
                return 10;
            }
            std::snprintf(path, sizeof path, "%s%u", prefix.c_str(), ntohs(address.sin_port));
            const int ticket = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (ticket >= 0) {
                return 11;
            }
            address.sin_port = htons(static_cast<uint16_t>(port));
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                return 12;
            }
            (void)!::send(fd, command.data(), command.size(), MSG_NOSIGNAL);
            // Until the service closes: nothing may come back.
            char buffer[64];
            pollfd wait{fd, POLLIN, 0};
            return ::poll(&wait, 1, 3000) > 0 && ::recv(fd, buffer, sizeof buffer, 0) > 0 ? 13 : 0;
        });
        ASSERT_GT(child, 0);
        EXPECT_EQ(exitCodeOf(child), 0) << "10: no port, 11: a ticket made, 12: not connected, 13: answered";
        EXPECT_TRUE(probeRunningCopy(port, "ours", ticketedProbe()));
        EXPECT_TRUE(waitFor([this] { return !commands.list().empty(); }));
        EXPECT_EQ(commands.list(), std::vector<std::string>{"ours"});
        server.reset();
        commands.clear();
    }
}

// A second start killed between leaving its ticket and connecting (a
// SIGKILL; a crash or the out-of-memory killer do the same, no destructor
// runs) leaves its file behind, and its port free: whoever binds that port
// next gets nothing from the ticket, be it another user's program (as root,
// the kernel names it) or a socket the kernel cannot tell from ours here
// (the lookup names another user: only the ticket could let it in).
TEST_F(InstanceServiceTest, ATicketLeftByAKilledStartAdmitsNoOne)
{
    const struct {
        const char* name;
        bool asNobody;
        local_socket_owner::ConnectionOwnersLookup lookup;
    } cases[] = {
        {"another user's program binds the port", true, local_socket_owner::kernelConnectionOwners()},
        {"a second socket binds the port", false, ofAnotherUser()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asNobody && ::geteuid() != 0) {
            std::printf("skipped without root: %s\n", c.name);
            continue;
        }
        // The start, up to the moment it would connect, as the probe does
        // it; made before the fork, so the child allocates nothing.
        const std::string prefix = folder + "/" + HandOverTicket::kNamePrefix;
        char path[512] = {};
        int portPipe[2];
        ASSERT_EQ(::pipe2(portPipe, O_CLOEXEC), 0);
        const pid_t parent = ::getpid();
        const pid_t start = ::fork();
        if (start == 0) {
            // Ended with the test however it ends.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
                ::_exit(12);
            }
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = instance_channel::loopback(0);
            socklen_t length = sizeof address;
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
                ::_exit(10);
            }
            const uint16_t bound = ntohs(address.sin_port);
            std::snprintf(path, sizeof path, "%s%u", prefix.c_str(), bound);
            const int ticket = ::open(path, O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (ticket < 0 || ::flock(ticket, LOCK_EX | LOCK_NB) != 0 ||
                ::write(portPipe[1], &bound, sizeof bound) != sizeof bound) {
                ::_exit(11);
            }
            for (;;) {
                ::pause();
            }
        }
        ASSERT_GT(start, 0);
        ::close(portPipe[1]);
        uint16_t ticketPort = 0;
        pollfd wait{portPipe[0], POLLIN, 0};
        const bool told = ::poll(&wait, 1, 10000) > 0 && ::read(portPipe[0], &ticketPort, sizeof ticketPort) == 2;
        ::close(portPipe[0]);
        ::kill(start, SIGKILL);
        EXPECT_EQ(exitCodeOf(start), 128 + SIGKILL);
        ASSERT_TRUE(told) << "the start made no ticket";
        ASSERT_EQ(::access((folder + "/" + HandOverTicket::fileName(ticketPort)).c_str(), F_OK), 0)
            << "the killed start's ticket is left";

        SingleInstanceServer::Options o = options(freeLoopbackPort());
        o.connectionOwners = c.lookup;
        const int port = startServer(std::move(o));
        const std::string command = instance_channel::kCommandPrefix + std::string("taken over");
        // Binds the ticket's port, connects and sends: 0 when nothing comes
        // back; 10 not bound, 12 not connected, 13 answered.
        const auto fromTheTicketsPort = [ticketPort, port, &command] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = instance_channel::loopback(ticketPort);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                return 10;
            }
            address = instance_channel::loopback(port);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                return 12;
            }
            (void)!::send(fd, command.data(), command.size(), MSG_NOSIGNAL);
            char buffer[64];
            pollfd answer{fd, POLLIN, 0};
            const bool answered = ::poll(&answer, 1, 3000) > 0 && ::recv(fd, buffer, sizeof buffer, 0) > 0;
            ::close(fd);
            return answered ? 13 : 0;
        };
        const int outcome = c.asNobody ? exitCodeOf(forkAsNobody(fromTheTicketsPort)) : fromTheTicketsPort();
        EXPECT_EQ(outcome, 0) << "10: not bound, 12: not connected, 13: answered";
        EXPECT_EQ(commands.count(), 0u);
        EXPECT_TRUE(folderHoldsNoTicket()) << "the dead ticket is taken away";
        server.reset();
    }
}

// A data folder others may write (made so by the user, or under umask 002)
// still lets a second start leave its ticket, beside the start lock, and
// the running copy finds it there without asking the kernel.
TEST_F(InstanceServiceTest, ASecondStartIsHandedOverByItsTicketWhereOthersMayWriteTheDataFolder)
{
    ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
    SingleInstanceServer::Options o = answeringOptions(freeLoopbackPort());
    std::atomic<int> lookups{0};
    o.connectionOwners = ofAnotherUser(&lookups);
    const int port = startServer(std::move(o));
    EXPECT_EQ(probeForRunningCopy(port, "group folder", ticketedProbe()), ProbeOutcome::HandedOver);
    EXPECT_TRUE(waitFor([this] { return commands.count() == 1; }));
    EXPECT_EQ(commands.list(), std::vector<std::string>{"group folder"});
    EXPECT_EQ(lookups.load(), 0);
    EXPECT_TRUE(folderHoldsNoTicket());
}

// A ticket names a port of 127.0.0.1; every 127.x.y.z is the loopback too,
// and another user may bind 127.0.0.2 at the port our start holds on
// 127.0.0.1. Such a peer is refused before any ticket is looked at, and the
// ticket stays for the start it belongs to.
TEST_F(InstanceServiceTest, OnlyAPeerOfExactly127001IsTakenForTheStartItsTicketNames)
{
    SingleInstanceServer::Options o = answeringOptions(freeLoopbackPort());
    o.connectionOwners = ofAnotherUser();
    const int port = startServer(std::move(o));
    const auto boundTo = [](uint32_t address, uint16_t at) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in end = instance_channel::loopback(at);
        end.sin_addr.s_addr = htonl(address);
        socklen_t length = sizeof end;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&end), sizeof end), 0) << std::strerror(errno);
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&end), &length), 0);
        return std::pair(fd, ntohs(end.sin_port));
    };
    const auto [ours, ourPort] = boundTo(INADDR_LOOPBACK, 0);
    const HandOverTicket ticket(folder, ourPort);
    ASSERT_TRUE(ticket.made());
    const auto [other, otherPort] = boundTo(INADDR_LOOPBACK + 1, ourPort);
    ASSERT_EQ(otherPort, ourPort);
    const auto greeted = [port](int fd) {
        const sockaddr_in service = instance_channel::loopback(port);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&service), sizeof service), 0)
            << std::strerror(errno);
        char buffer[64];
        pollfd wait{fd, POLLIN, 0};
        return ::poll(&wait, 1, 3000) > 0 && ::recv(fd, buffer, sizeof buffer, 0) > 0;
    };
    EXPECT_FALSE(greeted(other)) << "from 127.0.0.2";
    EXPECT_TRUE(greeted(ours)) << "from 127.0.0.1, with its ticket";
    ::close(other);
    ::close(ours);
}

// While the kernel is asked about one batch, at most kAcceptBatch more
// connections wait for the next question; those past it are closed at
// once, so another user's queue cannot make the service hold descriptors
// without bound.
TEST_F(InstanceServiceTest, ConnectionsPastTheBoundWaitingForTheKernelAreClosedAtOnce)
{
    SingleInstanceServer::Options o = options(freeLoopbackPort());
    HeldLookup kernel;
    o.connectionOwners = kernel.lookup();
    const int port = startServer(std::move(o));
    std::vector<std::unique_ptr<RawClient>> clients;
    clients.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(waitFor([&] { return kernel.asked() == 1; })) << "the first one is asked about";
    constexpr std::size_t kPast = 20;
    for (std::size_t i = 0; i < SingleInstanceServer::kAcceptBatch + kPast; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(clients.back()->connected);
    }
    const auto closedByTheService = [&clients] {
        std::size_t closed = 0;
        for (const auto& client : clients) {
            pollfd wait{client->fd, POLLIN | POLLRDHUP, 0};
            closed += ::poll(&wait, 1, 0) > 0 ? 1 : 0;
        }
        return closed;
    };
    EXPECT_TRUE(waitFor([&] { return closedByTheService() >= kPast; }, build_slowdown::scaled(5000ms)));
    EXPECT_EQ(closedByTheService(), kPast) << "the ones within the bound wait for the answer";
    EXPECT_EQ(kernel.asked(), 1);
    kernel.release();
    EXPECT_TRUE(waitFor([&] { return closedByTheService() == clients.size(); }));
    EXPECT_EQ(commands.count(), 0u);
}

TEST_F(InstanceServiceTest, AConnectionWhoseOwnerIsUnknownIsRefused)
{
    SingleInstanceServer::Options o = options(freeLoopbackPort());
    o.connectionOwners = [](const std::vector<uint16_t>& peerPorts, uint16_t) {
        return std::vector<std::optional<uid_t>>(peerPorts.size());
    };
    const int port = startServer(std::move(o));
    EXPECT_FALSE(probeRunningCopy(port, "x", probeOptions()));
    EXPECT_EQ(commands.count(), 0u);
}

TEST_F(InstanceServiceTest, SilentClientsDoNotHoldUpASecondStart)
{
    SingleInstanceServer::Options o = options(freeLoopbackPort());
    // Deadlines long enough for this build on a loaded machine to tell "at
    // once" from "after them".
    const auto idleDeadline = build_slowdown::scaled(std::chrono::milliseconds(1000));
    o.clientDeadline = idleDeadline;
    const int port = startServer(std::move(o));
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<RawClient>(port));
    }
    const auto started = Clock::now();
    EXPECT_TRUE(probeRunningCopy(port, "after-idle", answeredProbe()));
    ASSERT_TRUE(waitFor([this] { return commands.count() == 1; }));
    // Served at once, not after the idle clients' deadlines.
    EXPECT_LT(Clock::now() - started, idleDeadline * 9 / 10);
    // The idle ones are closed at their deadline.
    for (auto& client : idle) {
        EXPECT_EQ(client->readAll(idleDeadline + 5s), kGreeting);
    }
}

TEST_F(InstanceServiceTest, AClientSendingTenMegabytesDoesNotGrowTheService)
{
    const int port = startServer(answeringOptions(freeLoopbackPort()));
    // The test's own megabyte is counted before, so that only what the
    // service holds is measured.
    const std::string chunk(1 << 20, 'z');
    const long before = heldHeapBytes();
    long whileSending = 0;
    {
        RawClient client(port);
        ASSERT_EQ(client.readGreeting(), kGreeting);
        for (int i = 0; i < 10; ++i) {
            if (::send(client.fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) {
                break; // the service closed after its 10240 bytes
            }
        }
        whileSending = heldHeapBytes() - before;
    }
    ASSERT_TRUE(
        waitFor([this] { return commands.count() == 0 && probeRunningCopy(server->port(), "y", answeredProbe()); }));
    ASSERT_TRUE(waitFor([this] { return commands.count() == 1; }));
    // Taking the ten megabytes whole would hold more than ten; one command is
    // at most 10240 bytes.
    EXPECT_LT(whileSending, 1 << 20);
    EXPECT_LT(heldHeapBytes() - before, 1 << 20);
}

TEST_F(InstanceServiceTest, StopEndsTheServiceAtOnceAndFreesThePort)
{
    SingleInstanceServer::Options o = options(freeLoopbackPort());
    // A pending client's deadline far beyond "at once" in any build.
    o.clientDeadline = 30s;
    const int port = startServer(std::move(o));
    RawClient pending(port);
    const auto started = Clock::now();
    server->stop();
    EXPECT_LT(Clock::now() - started, build_slowdown::scaled(400ms));
    EXPECT_TRUE(server->hasEnded());
    EXPECT_FALSE(probeRunningCopy(port, "x", probeOptions()));
}

} // namespace

static ::testing::Environment* const loggerEnd = ::testing::AddGlobalTestEnvironment(new LoggerEnd());
