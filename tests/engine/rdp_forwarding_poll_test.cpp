// FreeRDP's waits of a running session, which move the relayed bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "build_slowdown.h"
#include "engine/rdp/transport/RelayForwarder.h"
#include "engine/rdp/waits/ForwardingPoll.h"
#include "engine/rdp/waits/FreeRdpWaitScope.h"

namespace {

// FreeRDP's socket and the relay's end of it, and the upstream with the
// host's end: the relay's forwarder between `local` and `upstream`.
class ForwardingWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        int a[2], b[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, a), 0);
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, b), 0);
        freerdp_ = a[0];
        host_ = b[1];
        rdp::AdoptedPair pair;
        pair.local = a[1];
        pair.upstream = b[0];
        forwarder_ = std::make_unique<rdp::RelayForwarder>(std::move(pair));
    }
    void TearDown() override
    {
        forwarder_.reset();
        for (int fd : {freerdp_, host_}) {
            ::close(fd);
        }
    }
    // Waits as FreeRDP's transport does, for one of its socket's events.
    int freerdpWaits(short events, int timeoutMs)
    {
        struct pollfd fd = {freerdp_, events, 0};
        return rdp::pollWhileForwarding(&fd, 1, timeoutMs) == 1 && (fd.revents & events) ? 1 : 0;
    }

    int freerdp_ = -1;
    int host_ = -1;
    std::unique_ptr<rdp::RelayForwarder> forwarder_;
};

// What the host sends reaches FreeRDP's socket while FreeRDP waits for it,
// and the wait ends then, not at its time-out; without the forwarder handed
// over nothing moves and the wait runs out.
TEST_F(ForwardingWait, BytesFromTheHostReachFreeRdpWhileItWaits)
{
    rdp::FreeRdpWaitScope scope(nullptr);
    ASSERT_EQ(::send(host_, "demand", 6, 0), 6);
    EXPECT_EQ(freerdpWaits(POLLIN, 50), 0) << "moved with no forwarder handed over";

    std::atomic<uint64_t> cost{0};
    scope.forwardWhileWaiting(forwarder_.get(), &cost);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(freerdpWaits(POLLIN, 60000), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, build_slowdown::scaled(std::chrono::milliseconds(5000)));
    char got[16] = {};
    EXPECT_EQ(::recv(freerdp_, got, sizeof(got), MSG_DONTWAIT), 6);
    EXPECT_EQ(std::string(got, 6), "demand");
    EXPECT_GT(cost.load(), 0u);

    // Taken back: nothing moves any more.
    scope.forwardWhileWaiting(nullptr, nullptr);
    ASSERT_EQ(::send(host_, "x", 1, 0), 1);
    EXPECT_EQ(freerdpWaits(POLLIN, 50), 0);
}

// FreeRDP's write that waits for room on a full socket: the forwarder
// drains it upstream meanwhile, so the wait ends and the bytes arrive whole
// and in order.
TEST_F(ForwardingWait, AFullSocketIsDrainedUpstreamWhileFreeRdpWaitsForRoom)
{
    rdp::FreeRdpWaitScope scope(nullptr);
    scope.forwardWhileWaiting(forwarder_.get(), nullptr);
    ASSERT_EQ(::fcntl(freerdp_, F_SETFL, ::fcntl(freerdp_, F_GETFL) | O_NONBLOCK), 0);
    std::string sent;
    char chunk[4096];
    for (size_t i = 0;; ++i) {
        for (char& c : chunk) {
            c = static_cast<char>('a' + (i + sent.size()) % 26);
        }
        const ssize_t n = ::send(freerdp_, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (n <= 0) {
            break;
        }
        sent.append(chunk, static_cast<size_t>(n));
    }
    ASSERT_FALSE(sent.empty());
    std::string received;
    std::atomic<size_t> receivedBytes{0};
    std::thread host([&] {
        char buffer[65536];
        while (received.size() < sent.size()) {
            const ssize_t n = ::recv(host_, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                return;
            }
            received.append(buffer, static_cast<size_t>(n));
            receivedBytes = received.size();
        }
    });
    EXPECT_EQ(freerdpWaits(POLLOUT, 60000), 1);
    // The rest goes while FreeRDP waits on (a wait for nothing of its own).
    const auto deadline = std::chrono::steady_clock::now() + build_slowdown::scaled(std::chrono::milliseconds(10000));
    while (receivedBytes < sent.size() && std::chrono::steady_clock::now() < deadline) {
        rdp::pollWhileForwarding(nullptr, 0, 10);
    }
    ::shutdown(host_, SHUT_RD);
    host.join();
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

} // namespace
