// The relayed pair a session adopts goes back to the relay, which closes its
// sockets, however the session ends: a session that ends by an exception
// leaves neither FreeRDP's connection nor the upstream open.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

#include "build_slowdown.h"
#include "engine/rdp/AdoptedForwarder.h"
#include "engine/rdp/FreeRdpWaitScope.h"
#include "engine/rdp/UnixSocketRelay.h"
#include "rdp_test_folders.h"

using namespace std::chrono_literals;

namespace {

// What a socket gives within `timeout`: its bytes, "(closed)" or "(timeout)".
std::string readSome(int fd, std::chrono::milliseconds timeout)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) {
        return "(timeout)";
    }
    char buf[256];
    const ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    return n <= 0 ? "(closed)" : std::string(buf, static_cast<size_t>(n));
}

// A relay whose one connection reaches `host_` through a socket pair, with
// FreeRDP's side of it connected and copied by the relay's thread.
class AdoptedForwarderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        host_ = pair[1];
        const int upstream = pair[0];
        relay_ = std::make_unique<rdp::UnixSocketRelay>(nullptr,
                                                        [upstream](const rdp::UpstreamRequest&) { return upstream; });
        ASSERT_TRUE(relay_->start(folder_.path() + "/sock", "a.sock"));
        freerdp_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, relay_->path().c_str(), sizeof(addr.sun_path) - 1);
        ASSERT_EQ(::connect(freerdp_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        // Live once the host's first bytes came through the copy thread.
        ASSERT_EQ(::send(host_, "hello", 5, MSG_NOSIGNAL), 5);
        ASSERT_EQ(readSome(freerdp_, build_slowdown::scaled(std::chrono::milliseconds(5000))), "hello");
    }
    void TearDown() override
    {
        if (relay_) {
            relay_->stop();
        }
        for (int fd : {freerdp_, host_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    rdptest::ScratchFolder folder_{"rdp-adopted"};
    std::unique_ptr<rdp::UnixSocketRelay> relay_;
    int freerdp_ = -1;
    int host_ = -1;
};

TEST_F(AdoptedForwarderTest, ASessionEndedByAnExceptionGivesThePairBackAndItsSocketsClose)
{
    rdp::FreeRdpWaitScope waits(nullptr);
    bool adopted = false;
    try {
        rdp::AdoptedForwarder forwarder(relay_.get(), waits, nullptr);
        adopted = forwarder.get() != nullptr;
        throw std::runtime_error("the session failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(adopted);
    const auto wait = build_slowdown::scaled(std::chrono::milliseconds(2000));
    EXPECT_EQ(readSome(freerdp_, wait), "(closed)") << "FreeRDP's connection stayed open";
    EXPECT_EQ(readSome(host_, wait), "(closed)") << "the upstream stayed open";
}

TEST_F(AdoptedForwarderTest, NoRelayAdoptsNothing)
{
    rdp::FreeRdpWaitScope waits(nullptr);
    rdp::AdoptedForwarder forwarder(nullptr, waits, nullptr);
    EXPECT_EQ(forwarder.get(), nullptr);
}

} // namespace
