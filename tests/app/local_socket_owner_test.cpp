// Who owns a socket of the loopback, as the service and the probe ask it:
// rows of the kernel's socket table read as text, and the kernel's own
// answers about real sockets of this process.
#include "app/startup/LocalSocketOwner.h"
#include "app/startup/SocketDiagnostics.h"
#include "app/support/foreign_peer.h"
#include "app/support/instance_service_support.h"
#include "app/support/startup_test_support.h"
#include "build_slowdown.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

const char kTable[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:0F22 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11 1 0\n"
    "   1: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000    33        0 12 1 0\n"
    "   2: 0100007F:A001 0100007F:0F22 01 00000000:00000000 00:00000000 00000000  1001        0 13 1 0\n"
    "   3: 0100007F:0F22 0100007F:A001 01 00000000:00000000 00:00000000 00000000  1000        0 14 1 0\n"
    "   4: 0A00000F:0050 0100007F:A002 01 00000000:00000000 00:00000000 00000000     7        0 15 1 0\n"
    "   5: garbage line\n";

TEST(LocalSocketOwner, FindsTheOwnerOfAConnectionByBothEnds)
{
    EXPECT_EQ(local_socket_owner::connectionOwner(kTable, 0xA001, 0x0F22), std::optional<uid_t>(1001));
    // The other end of the same connection belongs to the server.
    EXPECT_EQ(local_socket_owner::connectionOwner(kTable, 0x0F22, 0xA001), std::optional<uid_t>(1000));
    // Not on the loopback, or no such row.
    EXPECT_EQ(local_socket_owner::connectionOwner(kTable, 0x0050, 0xA002), std::nullopt);
    EXPECT_EQ(local_socket_owner::connectionOwner(kTable, 0xA003, 0x0F22), std::nullopt);
    EXPECT_EQ(local_socket_owner::connectionOwner("", 1, 2), std::nullopt);
}

// One pass over the table names every connection to a port; where a port
// also has the row of an earlier connection (TIME_WAIT, whose ends the
// loopback reuses), the live row decides.
TEST(LocalSocketOwner, OnePassNamesEveryConnectionToAPortByItsLiveRow)
{
    const char table[] =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:B001 0100007F:0F22 06 00000000:00000000 00:00000000 00000000     0        0 0 1 0\n"
        "   1: 0100007F:B001 0100007F:0F22 01 00000000:00000000 00:00000000 00000000  1000        0 31 1 0\n"
        "   2: 0100007F:B002 0100007F:0F22 01 00000000:00000000 00:00000000 00000000  1001        0 32 1 0\n"
        "   3: 0100007F:B003 0100007F:0F22 06 00000000:00000000 00:00000000 00000000     0        0 0 1 0\n"
        "   4: 0100007F:B004 0100007F:0F23 01 00000000:00000000 00:00000000 00000000  1000        0 33 1 0\n";
    const local_socket_owner::PeerOwners expected = {
        {0xB001, uid_t(1000)}, {0xB002, uid_t(1001)}, {0xB003, std::nullopt}};
    EXPECT_EQ(local_socket_owner::peerOwners(table, 0x0F22), expected);
    EXPECT_EQ(local_socket_owner::connectionOwner(table, 0xB001, 0x0F22), std::optional<uid_t>(1000));
    EXPECT_TRUE(local_socket_owner::peerOwners("", 0x0F22).empty());
}

// A client that has closed leaves a row no process holds (FIN_WAIT2,
// TIME_WAIT) whose owner the kernel prints as 0: root's uid, never an owner.
TEST(LocalSocketOwner, OnlyALiveConnectionNamesAnOwner)
{
    const char table[] =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:B001 0100007F:0F22 05 00000000:00000000 00:00000000 00000000     0        0 0 1 0\n"
        "   1: 0100007F:B002 0100007F:0F22 06 00000000:00000000 00:00000000 00000000     0        0 0 1 0\n"
        "   2: 0100007F:B003 0100007F:0F22 04 00000000:00000000 00:00000000 00000000 65534        0 21 1 0\n"
        "   3: 0100007F:B004 0100007F:0F22 01 00000000:00000000 00:00000000 00000000     0        0 0 1 0\n"
        "   4: 0100007F:B005 0100007F:0F22 01 00000000:00000000 00:00000000 00000000     0        0 22 1 0\n";
    EXPECT_EQ(local_socket_owner::connectionOwner(table, 0xB001, 0x0F22), std::nullopt) << "FIN_WAIT2";
    EXPECT_EQ(local_socket_owner::connectionOwner(table, 0xB002, 0x0F22), std::nullopt) << "TIME_WAIT";
    EXPECT_EQ(local_socket_owner::connectionOwner(table, 0xB003, 0x0F22), std::nullopt) << "FIN_WAIT1";
    EXPECT_EQ(local_socket_owner::connectionOwner(table, 0xB004, 0x0F22), std::nullopt) << "held by no process";
    EXPECT_EQ(local_socket_owner::connectionOwner(table, 0xB005, 0x0F22), std::optional<uid_t>(0)) << "live";

    struct Case {
        int state;
        uid_t uid;
        unsigned long inode;
        std::optional<uid_t> owner;
    };
    const Case cases[] = {
        {1, 1000, 7, 1000},          {1, 0, 7, 0},
        {1, 0, 0, std::nullopt},     {5, 0, 0, std::nullopt},
        {6, 0, 0, std::nullopt},     {8, 1000, 7, std::nullopt},
        {10, 1000, 7, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(local_socket_owner::liveConnectionOwner(c.state, c.uid, c.inode), c.owner) << c.state;
    }
}

// The kernel's answer for one connection: ours while it lives, nobody's once
// the client has closed it.
TEST(LocalSocketOwner, TheKernelNamesNoOwnerForAClosedClient)
{
    ForeignPeer peer(ForeignPeer::Behaviour::Silent);
    uint16_t clientPort = 0;
    {
        RawClient client(peer.port());
        ASSERT_TRUE(client.connected);
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(client.fd, reinterpret_cast<sockaddr*>(&local), &length);
        clientPort = ntohs(local.sin_port);
        EXPECT_EQ(local_socket_owner::kernelConnectionOwnerOf(clientPort, peer.port()),
                  std::optional<uid_t>(::geteuid()));
    }
    EXPECT_EQ(local_socket_owner::kernelConnectionOwnerOf(clientPort, peer.port()), std::nullopt);
    EXPECT_EQ(local_socket_owner::kernelConnectionOwnerOf(1, 2), std::nullopt);
}

TEST(LocalSocketOwner, FindsTheOwnerOfAListenerOnLoopbackOrEveryAddress)
{
    EXPECT_EQ(local_socket_owner::listenerOwner(kTable, 0x0F22), std::optional<uid_t>(1000));
    EXPECT_EQ(local_socket_owner::listenerOwner(kTable, 0x1F90), std::optional<uid_t>(33));
    // A connected socket on the port is no listener.
    EXPECT_EQ(local_socket_owner::listenerOwner(kTable, 0xA001), std::nullopt);
}

TEST(LocalSocketOwner, TheKernelTableNamesUsAsOwnerOfOurOwnSockets)
{
    ForeignPeer peer(ForeignPeer::Behaviour::Silent);
    EXPECT_EQ(local_socket_owner::kernelListenerOwner()(peer.port()), std::optional<uid_t>(::geteuid()));
    RawClient client(peer.port());
    ASSERT_TRUE(client.connected);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(client.fd, reinterpret_cast<sockaddr*>(&local), &length);
    EXPECT_EQ(local_socket_owner::kernelConnectionOwnerOf(ntohs(local.sin_port), peer.port()),
              std::optional<uid_t>(::geteuid()));
}


// The diagnostics find a listener by its port alone, on 127.0.0.1 or on
// every address; a port where nothing listens is no listener, and neither is
// one end of a connection. Where the diagnostics are refused or have no TCP,
// the table gives the same owners.
TEST(LocalSocketOwner, TheKernelNamesTheOwnerOfAListenerByItsPort)
{
    const struct {
        const char* road;
        local_socket_owner::ListenerOwnerLookup lookup;
    } roads[] = {
        {"diagnostics", local_socket_owner::kernelListenerOwner()},
        {"table, diagnostics refused", listenerLookupWithout(socket_diagnostics::Outcome::Unavailable)},
        {"table, no TCP diagnostics", listenerLookupWithout(socket_diagnostics::Outcome::NoSuchConnection)},
    };
    uint16_t onLoopback = 0;
    uint16_t onEveryAddress = 0;
    const int loopbackListener = listenOn(INADDR_LOOPBACK, onLoopback);
    const int everyAddressListener = listenOn(INADDR_ANY, onEveryAddress);
    RawClient client(onLoopback);
    ASSERT_TRUE(client.connected);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(client.fd, reinterpret_cast<sockaddr*>(&local), &length);
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        EXPECT_EQ(road.lookup(onLoopback), std::optional<uid_t>(::geteuid()));
        EXPECT_EQ(road.lookup(onEveryAddress), std::optional<uid_t>(::geteuid()));
        EXPECT_EQ(road.lookup(freeLoopbackPort()), std::nullopt);
        EXPECT_EQ(road.lookup(ntohs(local.sin_port)), std::nullopt) << "a connected socket is no listener";
    }
    const socket_diagnostics::Answer answer = socket_diagnostics::loopbackListener(onLoopback);
    EXPECT_EQ(answer.outcome, socket_diagnostics::Outcome::Found);
    EXPECT_EQ(answer.facts.state, 0x0A);
    EXPECT_NE(answer.facts.inode, 0u);
    EXPECT_EQ(socket_diagnostics::loopbackListener(freeLoopbackPort()).outcome,
              socket_diagnostics::Outcome::NoSuchConnection);
    ::close(loopbackListener);
    ::close(everyAddressListener);
}

// A table file that is a FIFO the test writes: the reader sees rows arrive
// in pieces, and a reader that waits for the end of the table waits for good.
class TableFifo {
public:
    explicit TableFifo(const std::string& path) : path(path) { EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0); }
    ~TableFifo()
    {
        if (writer.joinable()) {
            writer.join();
        }
        ::unlink(path.c_str());
    }
    // Writes text in steps of odd sizes, then rows while the reader reads
    // (repeat), then holds the FIFO open until the reader has closed it.
    void write(std::string text, std::string repeat = std::string())
    {
        writer = std::thread([this, text = std::move(text), repeat = std::move(repeat)] {
            // A write after the reader closed fails with EPIPE instead of
            // ending the test process.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            bool open = fd >= 0;
            for (std::size_t at = 0; open && at < text.size(); at += 7) {
                const std::string piece = text.substr(at, 7);
                open = ::write(fd, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size());
            }
            while (open && !repeat.empty() && !readerDone.load()) {
                open = ::write(fd, repeat.data(), repeat.size()) > 0;
            }
            // Held open until the reader has gone: no end of file before.
            pollfd wait{fd, POLLERR, 0};
            while (open && !readerDone.load() && ::poll(&wait, 1, 50) == 0) {
            }
            if (fd >= 0) {
                ::close(fd);
            }
        });
    }
    // The lookup on this table, as a future the test bounds in time.
    std::optional<uid_t> ownerOf(uint16_t port, std::size_t maxBytes, bool& finished)
    {
        auto lookup = std::async(std::launch::async, [&] {
            const std::optional<uid_t> owner = local_socket_owner::listenerOwnerInTable(path, port, maxBytes);
            readerDone = true;
            return owner;
        });
        finished = lookup.wait_for(build_slowdown::scaled(5s)) == std::future_status::ready;
        if (!finished) {
            // The writer closes: the reader meets the end and the test ends.
            readerDone = true;
        }
        return lookup.get();
    }

private:
    std::string path;
    std::thread writer;
    std::atomic<bool> readerDone{false};
};

// The table's listening rows come first: the reading stops at the listener's
// row, whatever follows it (here: rows that never end), and never reads more
// than its bound of a table whose listener's row does not come.
TEST(LocalSocketOwner, TheTableIsReadUpToTheListenersRowAndNoFurtherThanItsBound)
{
    char pattern[] = "/tmp/listener_table_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string timeWait =
        "   9: 0100007F:A001 0100007F:0F22 06 00000000:00000000 03:00001000 00000000     0        0 0 3 0\n";
    {
        SCOPED_TRACE("listener first, rows after it without end");
        TableFifo fifo(folder + "/tcp");
        fifo.write(kTable, timeWait);
        bool finished = false;
        EXPECT_EQ(fifo.ownerOf(0x1F90, 1 << 30, finished), std::optional<uid_t>(33));
        EXPECT_TRUE(finished) << "read on past the listener's row";
    }
    {
        SCOPED_TRACE("no listener of the port: the bound ends the reading");
        TableFifo fifo(folder + "/tcp");
        fifo.write(kTable, timeWait);
        constexpr std::size_t kBound = 256 * 1024;
        bool finished = false;
        EXPECT_EQ(fifo.ownerOf(0x1234, kBound, finished), std::nullopt);
        EXPECT_TRUE(finished) << "read past the bound";
    }
    {
        SCOPED_TRACE("a table that ends without a line end");
        writeTextFile(folder + "/tcp", std::string(kTable) +
                                           "   6: 0100007F:1234 00000000:0000 0A 00000000:00000000 00:00000000 "
                                           "00000000   77        0 16 1 0");
        EXPECT_EQ(local_socket_owner::listenerOwnerInTable(folder + "/tcp", 0x1234, 1 << 20), std::optional<uid_t>(77));
        EXPECT_EQ(local_socket_owner::listenerOwnerInTable(folder + "/missing", 0x1234, 1 << 20), std::nullopt);
        std::remove((folder + "/tcp").c_str());
    }
    ::rmdir(folder.c_str());
}

} // namespace

// The lookups log what they cannot read; the logger's threads end with the tests.
static ::testing::Environment* const loggerEnd = ::testing::AddGlobalTestEnvironment(new LoggerEnd());
