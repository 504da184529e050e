// The relayed pair a session adopts goes back to the relay, which closes its
// sockets, however the session ends: a session that ends by an exception
// leaves neither FreeRDP's connection nor the upstream open.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "build_slowdown.h"
#include "engine/rdp/session/AdoptedForwarder.h"
#include "engine/rdp/transport/UnixSocketRelay.h"
#include "engine/rdp/waits/FreeRdpWaitScope.h"
#include "rdp_test_folders.h"

using namespace std::chrono_literals;

namespace {

using rdptest::readSome;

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
        freerdp_ = rdptest::connectUnix(relay_->path());
        ASSERT_GE(freerdp_, 0);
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
