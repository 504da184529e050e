// The per-connection Unix-socket relay between FreeRDP and the RDP host.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine/rdp/PrivateFolder.h"
#include "engine/rdp/transport/RelayForwarder.h"
#include "engine/rdp/transport/UnixSocketRelay.h"

#include <winpr/synch.h>
#include "rdp_test_folders.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

using rdptest::connectUnix;
using rdptest::readSome;

// An upstream that greets each connection with its number and echoes.
class EchoUpstream {
public:
    EchoUpstream()
    {
        // The listening descriptor and the port the kernel picked come from the helper; tests read
        // the port through port() and hand it to the relay's connector.
        fd_ = rdptest::listenOnLoopback(&port_);
        thread_ = std::thread([this] {
            // n counts accepted connections from 1, so the greeting tells a test which upstream
            // connection served it: the first gets "upstream 1\n", the second "upstream 2\n".
            for (int n = 1;; ++n) {
                const int c = ::accept(fd_, nullptr, nullptr);
                // accept fails once the destructor has shut down and closed fd_; returning here is
                // what lets the destructor's join finish.
                if (c < 0) {
                    return;
                }
                // Each connection is served on a detached thread that captures only c and n by
                // value, so the accept loop can take the next connection while this one echoes.
                std::thread([c, n] {
                    const std::string hello = "upstream " + std::to_string(n) + "\n";
                    ::send(c, hello.data(), hello.size(), MSG_NOSIGNAL);
                    char buf[256];
                    ssize_t got;
                    // Echoes until the peer closes (recv returns 0) or an error; MSG_NOSIGNAL
                    // keeps a vanished peer from raising SIGPIPE.
                    while ((got = ::recv(c, buf, sizeof(buf), 0)) > 0) {
                        ::send(c, buf, static_cast<size_t>(got), MSG_NOSIGNAL);
                    }
                    ::close(c);
                }).detach();
            }
        });
    }
    // shutdown comes before close to wake the thread blocked in accept; without it the join could
    // wait forever.
    ~EchoUpstream()
    {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

class RelayTest : public ::testing::Test {
protected:
    // An empty path means the scratch folder could not be made, and every test builds its socket
    // paths under it.
    void SetUp() override { ASSERT_FALSE(scratch_.empty()); }

    // Each upstream request is counted in upstreams_ and connects to the loopback port within 2000
    // ms, passing the relay's cancel descriptor so stop() can abort a connect still in flight.
    rdp::UpstreamConnector tcpTo(int port)
    {
        return [this, port](const rdp::UpstreamRequest& r) {
            ++upstreams_;
            return rdp::connectTcpCancellable("127.0.0.1", port, 2000, r.cancelFd);
        };
    }

    // folder_ is declared before scratch_ so it is built first; scratch_ copies its path during
    // member initialisation.
    rdptest::ScratchFolder folder_{"rdp-relay"};
    const std::string scratch_ = folder_.path();
    std::atomic<int> upstreams_{0};
};

TEST_F(RelayTest, EachConnectionGetsAFreshUpstreamAndBytesFlowBothWays)
{
    EchoUpstream upstream;
    rdp::UnixSocketRelay relay(nullptr, tcpTo(upstream.port()));
    // The socket is made as the file name inside the given folder, which start creates; path()
    // joins the two.
    ASSERT_TRUE(relay.start(scratch_ + "/sock", "a.sock"));
    EXPECT_EQ(relay.path(), scratch_ + "/sock/a.sock");

    // Two connections in turn each read their own greeting number, which shows that every local
    // connection opens a new upstream rather than reusing one.
    for (int n = 1; n <= 2; ++n) {
        const int fd = connectUnix(relay.path());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(readSome(fd, 2s), "upstream " + std::to_string(n) + "\n");
        ASSERT_EQ(::send(fd, "ping", 4, 0), 4);
        EXPECT_EQ(readSome(fd, 2s), "ping");
        ::close(fd);
    }
    EXPECT_EQ(upstreams_.load(), 2);
    EXPECT_EQ(relay.connectionsAccepted(), 2);
}

TEST_F(RelayTest, SocketFolderIsPrivateAndTheSocketGoesAwayAtStop)
{
    EchoUpstream upstream;
    // The folder is two levels below scratch_, so both the new parent and the socket's own folder
    // are checked for mode 0700.
    const std::string folder = scratch_ + "/deep/sock";
    {
        rdp::UnixSocketRelay relay(nullptr, tcpTo(upstream.port()));
        ASSERT_TRUE(relay.start(folder, "b.sock"));
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat((scratch_ + "/deep").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(::access(relay.path().c_str(), F_OK), 0);
        relay.stop();
        EXPECT_NE(::access(relay.path().c_str(), F_OK), 0);
        relay.stop(); // twice is harmless
    }
    // An existing folder is narrowed to the owner.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    // The folder already exists here with mode 0755; the call must narrow it to 0700, not just
    // accept it.
    EXPECT_TRUE(rdp::ensurePrivateFolder(folder));
    struct stat st {};
    ::stat(folder.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RelayTest, RefusesWhatCannotBeAPrivateSocket)
{
    const std::string file = scratch_ + "/plain-file";
    ASSERT_TRUE(std::ofstream(file).good());
    EXPECT_FALSE(rdp::ensurePrivateFolder(file));
    EXPECT_FALSE(rdp::ensurePrivateFolder("relative/folder"));
    // Port 1 is never dialled, because start fails before any connection arrives.
    rdp::UnixSocketRelay relay(nullptr, tcpTo(1));
    // A 120-character folder name alone makes the socket path longer than a Unix socket address
    // can hold, so start must refuse it.
    EXPECT_FALSE(relay.start(scratch_ + "/" + std::string(120, 'x'), "c.sock"));
    // A failed start leaves path() empty.
    EXPECT_TRUE(relay.path().empty());
}

TEST_F(RelayTest, FailedUpstreamClosesTheLocalSide)
{
    // The connector returns -1 as a failed upstream; the relay must then close the accepted local
    // socket, which readSome reports as "(closed)".
    rdp::UnixSocketRelay relay(nullptr, [](const rdp::UpstreamRequest&) { return -1; });
    ASSERT_TRUE(relay.start(scratch_ + "/sock", "d.sock"));
    const int fd = connectUnix(relay.path());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(readSome(fd, 2s), "(closed)");
    ::close(fd);
}

TEST_F(RelayTest, StopEndsAConnectorThatIsStillWaiting)
{
    // The connector waits for the relay's cancel descriptor, as a tunnel
    // preamble waiting for its reply would.
    std::atomic<bool> waiting{false};
    std::atomic<bool> cancelled{false};
    rdp::UnixSocketRelay relay(nullptr, [&](const rdp::UpstreamRequest& r) {
        waiting = true;
        // poll waits up to 10 s, so only the relay making cancelFd readable can end it sooner.
        pollfd p{r.cancelFd, POLLIN, 0};
        ::poll(&p, 1, 10000);
        cancelled = (p.revents & POLLIN) != 0;
        return -1;
    });
    ASSERT_TRUE(relay.start(scratch_ + "/sock", "e.sock"));
    const int fd = connectUnix(relay.path());
    ASSERT_GE(fd, 0);
    // Busy-waits until the connector is inside its poll, so stop() is sure to meet a waiting
    // connector.
    while (!waiting) {
        std::this_thread::sleep_for(5ms);
    }
    const auto start = Clock::now();
    relay.stop();
    // Well under the connector's 10 s poll, so stop() must have signalled cancelFd rather than
    // waited it out.
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_TRUE(cancelled);
    ::close(fd);
}

TEST_F(RelayTest, AdoptedPairMovesOnlyThroughTheForwarder)
{
    EchoUpstream upstream;
    rdp::UnixSocketRelay relay(nullptr, tcpTo(upstream.port()));
    ASSERT_TRUE(relay.start(scratch_ + "/sock", "f.sock"));
    rdp::AdoptedPair none;
    EXPECT_FALSE(relay.adopt(&none)); // nothing connected yet

    const int fd = connectUnix(relay.path());
    ASSERT_GE(fd, 0);
    // The greeting was copied before adopt, so it reaches the client even though the pair is
    // handed over afterwards.
    EXPECT_EQ(readSome(fd, 2s), "upstream 1\n"); // copied by the relay's thread
    rdp::AdoptedPair pair;
    ASSERT_TRUE(relay.adopt(&pair));
    EXPECT_FALSE(relay.adopt(&none)); // handed over once

    // The copy thread has let go: nothing moves until the forwarder runs.
    ASSERT_EQ(::send(fd, "ping", 4, 0), 4);
    // 200 ms of silence shows the relay's copy thread no longer moves bytes for this pair.
    EXPECT_EQ(readSome(fd, 200ms), "(timeout)");
    rdp::RelayForwarder forwarder(std::move(pair));
    HANDLE handles[4];
    // handles is given room for four, but an open forwarder reports exactly two.
    ASSERT_EQ(forwarder.handles(handles, 4), 2u);
    std::string echoed;
    const auto deadline = Clock::now() + 2s;
    // Each round waits up to 100 ms for a handle, pumps once and reads briefly; the 2 s deadline
    // bounds the loop if the echo never comes.
    while (echoed.empty() && Clock::now() < deadline) {
        WaitForMultipleObjects(2, handles, FALSE, 100);
        ASSERT_TRUE(forwarder.pump());
        const std::string got = readSome(fd, 10ms);
        if (got != "(timeout)") {
            echoed = got;
        }
    }
    EXPECT_EQ(echoed, "ping");

    // Stopping the relay shuts the adopted pair down too: the next pump sees
    // the end and FreeRDP's side reads the close.
    relay.stop();
    WaitForMultipleObjects(2, handles, FALSE, 1000);
    EXPECT_FALSE(forwarder.pump());
    // After the end the forwarder reports no handles, so a caller stops waiting on it.
    EXPECT_EQ(forwarder.handles(handles, 4), 0u);
    EXPECT_EQ(readSome(fd, 2s), "(closed)");
    // The ended pair is passed back to the relay through release().
    relay.release(forwarder.pair());
    ::close(fd);
}

// The end of a forwarded connection is logged with its cause, whichever side
// ended it.
TEST(RelayForwarderEnd, OneLineSaysWhyTheBytesStopped)
{
    enum class End { HostCloses, FreeRdpCloses, FreeRdpGoneWhileTheHostSends };
    const struct {
        const char* what;
        End end;
        const char* line;
    } cases[] = {
        {"the host closed", End::HostCloses, "relay forwarding stopped: the upstream closed"},
        {"FreeRDP closed", End::FreeRdpCloses, "relay forwarding stopped: FreeRDP closed its socket"},
        {"FreeRDP gone while the host sends", End::FreeRdpGoneWhileTheHostSends,
         "relay forwarding stopped: moving bytes from the upstream to FreeRDP failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int local[2];
        int upstream[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, local), 0);
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, upstream), 0);
        // local[1] plays FreeRDP's socket and upstream[1] the host's; the [0] ends are the pair
        // the forwarder moves bytes between.
        const int freerdp = local[1];
        const int host = upstream[1];
        rdp::AdoptedPair pair;
        pair.local = local[0];
        pair.upstream = upstream[0];
        rdp::RelayForwarder forwarder(pair);
        // With nothing pending, the first pump keeps the pair open.
        ASSERT_TRUE(forwarder.pump());
        if (c.end == End::FreeRdpGoneWhileTheHostSends) {
            // Queued bytes from the host make the next pump try to write to the closed FreeRDP
            // socket, so the end is logged as a failed move, followed by the error text after ":
            // ".
            ASSERT_EQ(::send(host, "frame", 5, MSG_NOSIGNAL), 5);
        }
        ::close(c.end == End::HostCloses ? host : freerdp);

        // Only the pump that sees the end is captured, so the log holds just its line.
        testing::internal::CaptureStdout();
        const bool open = forwarder.pump();
        const std::string logged = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(open);
        EXPECT_NE(logged.find(c.line), std::string::npos) << logged;
        // The second search starts one past the first match; finding another means the end was
        // logged twice.
        EXPECT_EQ(logged.find("relay forwarding stopped", logged.find("relay forwarding stopped") + 1),
                  std::string::npos)
            << "more than one line: " << logged;
        ::close(c.end == End::HostCloses ? freerdp : host);
        ::close(local[0]);
        ::close(upstream[0]);
    }
}

TEST(TcpUpstream, ConnectsWithNagleOffAndKeepAliveOn)
{
    EchoUpstream upstream;
    // A cancel descriptor of -1 means nothing can cancel the connect.
    const int fd = rdp::connectTcpCancellable("127.0.0.1", upstream.port(), 2000, -1);
    ASSERT_GE(fd, 0);
    int value = 0;
    socklen_t len = sizeof(value);
    ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &len);
    EXPECT_EQ(value, 1);
    ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, &len);
    EXPECT_EQ(value, 1);
    ::close(fd);
}

TEST(TcpUpstream, GivesUpOnBadTargetsAndWhenCancelled)
{
    // An empty host, port 0 and a port above 65535 are each refused with -1.
    EXPECT_EQ(rdp::connectTcpCancellable("", 3389, 1000, -1), -1);
    EXPECT_EQ(rdp::connectTcpCancellable("127.0.0.1", 0, 1000, -1), -1);
    EXPECT_EQ(rdp::connectTcpCancellable("127.0.0.1", 70000, 1000, -1), -1);
    // 192.0.2.1 (TEST-NET-1) never answers: only the cancel ends the wait.
    int cancel[2];
    ASSERT_EQ(::pipe(cancel), 0);
    // The cancel byte is written before the call, so the pipe is readable from the start and the
    // connect must give up at once rather than after its 10 s limit.
    ASSERT_EQ(::write(cancel[1], "x", 1), 1);
    const auto start = Clock::now();
    EXPECT_EQ(rdp::connectTcpCancellable("192.0.2.1", 3389, 10000, cancel[0]), -1);
    EXPECT_LT(Clock::now() - start, 1s);
    ::close(cancel[0]);
    ::close(cancel[1]);
}

} // namespace
