// The fake platform's relay side may go before the platform whose threads
// run its services: its destructor must leave no thread inside it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "build_slowdown.h"
#include "peers/fake_agent_routes.h"

namespace {

class Client {
public:
    explicit Client(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0;
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }

    // A data connection's header, aimed at `port` of the host.
    bool sendDataHeader(uint16_t port)
    {
        peers::Bytes header(64, 0);
        std::copy_n("cloudclt", 8, header.begin());
        header[31] = static_cast<uint8_t>(port & 0xff);
        header[32] = static_cast<uint8_t>(port >> 8);
        return ::send(fd_, header.data(), header.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(header.size());
    }

    // Whether the far side ends the stream within the time.
    bool seesEnd(int timeoutMs)
    {
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, build_slowdown::scaledMs(timeoutMs)) == 1) {
            char byte;
            const ssize_t n = ::recv(fd_, &byte, 1, 0);
            if (n <= 0) {
                return true;
            }
        }
        return false;
    }

private:
    int fd_;
    bool connected_ = false;
};

TEST(RelayPlatformLifetime, GoingFirstCutsTheAgentConnectionItServesAndLaterOnesGetNoRelay)
{
    peers::FakePlatform platform;
    peers::FakeAgent agent;
    peers::FakeSessionService session;
    const uint16_t csPort = static_cast<uint16_t>(agent.script().csPort);
    auto relay = std::make_unique<peers::RelayPlatform>(platform, agent, session);

    Client served(platform.port());
    ASSERT_TRUE(served.connected());
    ASSERT_TRUE(served.sendDataHeader(csPort));
    // The relay counts the connection before it hands it to the agent.
    ASSERT_TRUE(relay->waitForOpenDataConnections(1, 3000));
    ASSERT_TRUE(agent.waitForOpenConnections(1, 3000));

    // The agent serves until its client leaves; the relay does not wait
    // for that, it cuts the connection.
    relay.reset();
    EXPECT_TRUE(served.seesEnd(3000));
    EXPECT_EQ(agent.openConnections(), 0);

    Client late(platform.port());
    ASSERT_TRUE(late.connected());
    ASSERT_TRUE(late.sendDataHeader(csPort));
    EXPECT_TRUE(late.seesEnd(3000));
    EXPECT_EQ(agent.connections(), 1);
}

} // namespace
