// A second start's probe of the running copy: what it hands over and to
// whom, how long a peer that is not the running copy holds it, and what it
// leaves behind.
#include "app/startup/LocalSocketOwner.h"
#include "app/startup/ProbeLocalEnd.h"
#include "app/startup/RunningCopyProbe.h"
#include "app/startup/SingleInstanceServer.h"
#include "app/support/foreign_peer.h"
#include "app/support/instance_service_support.h"
#include "app/support/own_network_namespace.h"
#include "app/support/startup_test_support.h"
#include "build_slowdown.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A program of the user nobody that listens on a port of the loopback, in a
// child process, and plays the running copy: it greets every connection and
// counts the bytes each sends it, until ended. On 127.0.0.1, or on every
// address of IPv6 (which the IPv4 loopback reaches too).
class NobodysListener {
public:
    enum class On { Ipv4Loopback, Ipv6EveryAddress };

    explicit NobodysListener(On on)
    {
        int portPipe[2];
        int stopPipe[2];
        int countPipe[2];
        if (::pipe2(portPipe, O_CLOEXEC) != 0 || ::pipe2(stopPipe, O_CLOEXEC) != 0 ||
            ::pipe2(countPipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes: " << std::strerror(errno);
            return;
        }
        const char* const greeting = kGreeting.data();
        const std::size_t greetingSize = kGreeting.size();
        pid = forkAsNobody([=] {
            const int listener = listenAs(on);
            uint16_t port = 0;
            if (listener >= 0) {
                port = boundPort(listener, on);
            }
            if (::write(portPipe[1], &port, sizeof port) != sizeof port || port == 0) {
                return 1;
            }
            long received = 0;
            for (;;) {
                pollfd waits[2] = {{listener, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
                if (::poll(waits, 2, -1) < 0 || waits[1].revents != 0) {
                    break;
                }
                const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) {
                    continue;
                }
                (void)!::send(connection, greeting, greetingSize, MSG_NOSIGNAL);
                char buffer[256];
                pollfd wait{connection, POLLIN, 0};
                ssize_t n = 0;
                while (::poll(&wait, 1, 2000) > 0 && (n = ::recv(connection, buffer, sizeof buffer, 0)) > 0) {
                    received += n;
                }
                ::close(connection);
            }
            return ::write(countPipe[1], &received, sizeof received) == sizeof received ? 0 : 1;
        });
        ::close(portPipe[1]);
        ::close(stopPipe[0]);
        ::close(countPipe[1]);
        stopFd = stopPipe[1];
        countFd = countPipe[0];
        if (::read(portPipe[0], &listenPort, sizeof listenPort) != sizeof listenPort) {
            listenPort = 0;
        }
        ::close(portPipe[0]);
    }
    ~NobodysListener() { end(); }
    uint16_t port() const { return listenPort; }
    // Ends the child: the bytes every connection sent it, -1 when it failed.
    long end()
    {
        if (pid <= 0) {
            return received;
        }
        // A byte, not the pipe's end: a child forked meanwhile holds the
        // write end too.
        (void)!::write(stopFd, "x", 1);
        ::close(stopFd);
        long count = -1;
        if (::read(countFd, &count, sizeof count) != sizeof count) {
            count = -1;
        }
        ::close(countFd);
        received = exitCodeOf(pid) == 0 ? count : -1;
        pid = -1;
        return received;
    }

private:
    static int listenAs(On on)
    {
        const int fd = ::socket(on == On::Ipv4Loopback ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return -1;
        }
        int bound = -1;
        if (on == On::Ipv4Loopback) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        } else {
            const int off = 0;
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_any;
            bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        if (bound != 0 || ::listen(fd, 16) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    static uint16_t boundPort(int fd, On on)
    {
        sockaddr_in6 address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return 0;
        }
        return on == On::Ipv4Loopback ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)
                                      : ntohs(address.sin6_port);
    }

    pid_t pid = -1;
    int stopFd = -1;
    int countFd = -1;
    uint16_t listenPort = 0;
    long received = -1;
};

TEST_F(InstanceServiceTest, ProbeOfAForeignPeerGivesUpWithinTheDeadline)
{
    const ForeignPeer::Behaviour behaviours[] = {ForeignPeer::Behaviour::WrongGreeting, ForeignPeer::Behaviour::Silent,
                                                 ForeignPeer::Behaviour::CloseAtOnce};
    for (const ForeignPeer::Behaviour behaviour : behaviours) {
        ForeignPeer peer(behaviour);
        const auto started = Clock::now();
        EXPECT_FALSE(probeRunningCopy(peer.port(), "x", probeOptions())) << static_cast<int>(behaviour);
        // One second of deadline, with room for this build on a loaded machine.
        EXPECT_LT(Clock::now() - started, 1s + build_slowdown::scaled(1s)) << static_cast<int>(behaviour);
        EXPECT_EQ(peer.accepted(), 1);
    }
}

// A probe that comes to the greeting after its deadline (its owner check ran
// late on a busy machine) still takes a greeting that arrived in time.
TEST_F(InstanceServiceTest, AGreetingThatArrivedIsReadEvenWhenTheOwnerCheckRanLate)
{
    uint16_t port = 0;
    const int listener = listenOn(INADDR_LOOPBACK, port);
    int accepted = -1;
    ProbeOptions o = probeOptions();
    o.deadline = 200ms;
    const auto started = Clock::now();
    // The owner check plays the running copy: it greets the probe, then
    // answers only once the probe's deadline has passed.
    o.listenerOwner = [&](uint16_t) {
        accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        EXPECT_EQ(::send(accepted, kGreeting.data(), kGreeting.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(kGreeting.size()));
        std::this_thread::sleep_until(started + o.deadline + 50ms);
        return std::optional<uid_t>(::geteuid());
    };
    EXPECT_EQ(probeForRunningCopy(port, "late", o), ProbeOutcome::HandedOver);
    char buffer[64] = {};
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(::recv(accepted, buffer, sizeof buffer - 1, MSG_DONTWAIT),
              static_cast<ssize_t>(strlen("newWindow#late")));
    EXPECT_STREQ(buffer, "newWindow#late");
    ::close(accepted);
    ::close(listener);
}

TEST_F(InstanceServiceTest, NothingListeningMeansThisIsTheFirstCopy)
{
    StdoutCapture output;
    EXPECT_FALSE(probeRunningCopy(freeLoopbackPort(), "x", probeOptions()));
    EXPECT_NE(output.text().find("未发现服务器"), std::string::npos);
}

// The listener is our own service, which would take the argument: only the
// owner the lookup names keeps it from the probe, another user's or one
// the lookup could not find.
TEST_F(InstanceServiceTest, TheProbeHandsNothingToAListenerOfAnotherUser)
{
    const int port = startServer(options(freeLoopbackPort()));
    const struct {
        const char* name;
        std::optional<uid_t> owner;
    } cases[] = {
        {"another user's", ::geteuid() + 1},
        {"an owner the lookup did not find", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (ProbeOptions o : {probeOptions(), ticketedProbe()}) {
            o.listenerOwner = [&c](uint16_t) { return c.owner; };
            EXPECT_EQ(probeForRunningCopy(port, "secret-argument", o), ProbeOutcome::NotHandedOver);
        }
    }
    std::this_thread::sleep_for(1500ms); // past the service's deadline for that connection
    EXPECT_EQ(commands.count(), 0u);
}

// Another user's program listens on the port and greets as the running copy
// does. The real lookup names its owner, through the diagnostics and
// through the table (which lists no IPv6 socket: there its owner is
// unknown), and the probe hands it nothing on either road.
TEST_F(InstanceServiceTest, AListenerOfAnotherUserIsNamedByTheRealLookupAndHandedNothing)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to listen as another user (nobody)";
    }
    const struct {
        const char* road;
        local_socket_owner::ListenerOwnerLookup lookup;
        bool readsIpv6;
    } roads[] = {
        {"diagnostics", local_socket_owner::kernelListenerOwner(), true},
        {"table, diagnostics refused", listenerLookupWithout(socket_diagnostics::Outcome::Unavailable), false},
        {"table, no TCP diagnostics", listenerLookupWithout(socket_diagnostics::Outcome::NoSuchConnection), false},
    };
    for (const NobodysListener::On on : {NobodysListener::On::Ipv4Loopback, NobodysListener::On::Ipv6EveryAddress}) {
        const bool ipv6 = on == NobodysListener::On::Ipv6EveryAddress;
        SCOPED_TRACE(ipv6 ? "IPv6, every address" : "IPv4 loopback");
        NobodysListener listener(on);
        ASSERT_NE(listener.port(), 0) << "no listener of nobody's";
        for (const auto& road : roads) {
            SCOPED_TRACE(road.road);
            const std::optional<uid_t> expected =
                !ipv6 || road.readsIpv6 ? std::optional<uid_t>(kNobody) : std::nullopt;
            EXPECT_EQ(road.lookup(listener.port()), expected);
            ProbeOptions o = ticketedProbe();
            o.listenerOwner = road.lookup;
            EXPECT_EQ(probeForRunningCopy(listener.port(), "secret-argument", o), ProbeOutcome::NotHandedOver);
        }
        EXPECT_EQ(listener.end(), 0) << "bytes the probes sent to nobody's listener";
    }
    EXPECT_TRUE(folderHoldsNoTicket());
}

// --- What a hand-over leaves behind ---------------------------------------

// Plays the running copy of our own user for one connection: greets it and
// takes what it sends until the connection ends, as the service does.
class OwnRunningCopy {
public:
    struct Served {
        uint16_t probePort = 0;
        std::string received;
    };

    OwnRunningCopy() : listener(listenOn(INADDR_LOOPBACK, listenPort))
    {
        serving = std::async(std::launch::async, [this] { return serveOne(); });
    }
    ~OwnRunningCopy()
    {
        if (serving.valid()) {
            serving.wait();
        }
        ::close(listener);
    }
    uint16_t port() const { return listenPort; }
    // Once the connection has ended.
    Served served() { return serving.get(); }

private:
    Served serveOne()
    {
        Served served;
        const int bound = build_slowdown::scaledMs(5000);
        pollfd waitForProbe{listener, POLLIN, 0};
        if (::poll(&waitForProbe, 1, bound) <= 0) {
            return served;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int connection = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (connection < 0) {
            return served;
        }
        served.probePort = ntohs(peer.sin_port);
        (void)!::send(connection, kGreeting.data(), kGreeting.size(), MSG_NOSIGNAL);
        char buffer[256];
        pollfd wait{connection, POLLIN, 0};
        ssize_t n = 0;
        while (::poll(&wait, 1, bound) > 0 && (n = ::recv(connection, buffer, sizeof buffer, 0)) > 0) {
            served.received.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(connection);
        return served;
    }

    uint16_t listenPort = 0;
    const int listener;
    std::future<Served> serving;
};

// A server binds the port a moment after a second start ended there, as
// servers do (SO_REUSEADDR), on 127.0.0.1 and on every address: nothing of
// the second start (a TIME_WAIT row of its end) refuses it. Where the
// kernel's range was full, that port lies outside the range, among the
// ports where servers listen.
// fillRange, where given, fills the kernel's range once the running copy
// listens.
void expectTheProbesPortFreeAfterTheHandOver(const std::function<void()>& fillRange = nullptr)
{
    const bool kernelsRangeFull = static_cast<bool>(fillRange);
    char pattern[] = "/tmp/probe_port_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    OwnRunningCopy running;
    ASSERT_NE(running.port(), 0);
    if (fillRange) {
        ASSERT_NO_FATAL_FAILURE(fillRange());
    }
    ProbeOptions o;
    o.greeting = kGreeting;
    o.deadline = build_slowdown::scaled(o.deadline);
    o.ticketFolder = folder;
    o.listenerOwner = [](uint16_t) { return std::optional<uid_t>(::geteuid()); };
    EXPECT_EQ(probeForRunningCopy(running.port(), "argument", o), ProbeOutcome::HandedOver);
    const OwnRunningCopy::Served served = running.served();
    std::filesystem::remove_all(folder);
    EXPECT_EQ(served.received, "newWindow#argument") << "the command, whole, before the connection ended";
    ASSERT_NE(served.probePort, 0);
    if (kernelsRangeFull) {
        const probe_local_end::PortRange range = probe_local_end::kernelRange();
        EXPECT_TRUE(served.probePort < range.low || served.probePort > range.high) << served.probePort;
    }
    for (const uint32_t address : {INADDR_LOOPBACK, INADDR_ANY}) {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(served.probePort);
        at.sin_addr.s_addr = htonl(address);
        EXPECT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0)
            << "port " << served.probePort << (address == INADDR_ANY ? " on every address: " : " on 127.0.0.1: ")
            << std::strerror(errno);
        ::close(server);
    }
}

TEST(RunningCopyProbe, ASecondStartLeavesItsPortFreeForAServer)
{
    expectTheProbesPortFreeAfterTheHandOver();
}

// The kernel's range narrowed to 64 ports and every one of them held by a
// TIME_WAIT row (in a network namespace of the test's own, which needs
// root): the probe's end is a port outside it.
TEST(RunningCopyProbe, ASecondStartLeavesThePortOutsideAFullRangeFreeForAServer)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, for a network namespace of its own";
    }
    if (!insideOwnNamespace()) {
        runAloneInOwnNamespace("RunningCopyProbe.ASecondStartLeavesThePortOutsideAFullRangeFreeForAServer");
        return;
    }
    ASSERT_NO_FATAL_FAILURE(enterOwnNamespace());
    expectTheProbesPortFreeAfterTheHandOver([] {
        // Both listeners keep ports outside the range.
        uint16_t floodPort = 0;
        const int flood = listenOn(INADDR_LOOPBACK, floodPort);
        constexpr int kLowestChosen = 40000;
        constexpr int kHighestChosen = 40063;
        ASSERT_NO_FATAL_FAILURE(narrowLocalPortRange(kLowestChosen, kHighestChosen));
        EXPECT_TRUE(fillLocalPortRange(flood, floodPort, kHighestChosen - kLowestChosen + 1));
        ::close(flood);
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_NE(::bind(probe, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0)
            << "the kernel still had a port of its range to give";
        ::close(probe);
    });
}

} // namespace

// The probe logs refusals; the logger's threads end with the tests.
static ::testing::Environment* const loggerEnd = ::testing::AddGlobalTestEnvironment(new LoggerEnd());
