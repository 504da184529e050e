// The ports a second start tries for its end of the connection when the
// kernel has none of its range to give: a bounded number, distinct, none
// that only root may bind, and outside the crowded range wherever there
// is an outside.
#include "app/startup/ProbeLocalEnd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

namespace {

using probe_local_end::PortRange;

TEST(ProbeLocalEnd, ExplicitPortsLieOutsideTheKernelsRangeWhereThereIsAnOutside)
{
    const struct {
        const char* name;
        PortRange range;
        std::size_t expected;
        bool outsideOnly;
    } cases[] = {
        {"Linux's default range", PortRange{32768, 60999}, probe_local_end::kExplicitTries, true},
        {"a narrowed range", PortRange{40000, 40063}, probe_local_end::kExplicitTries, true},
        {"the range all but one port", PortRange{1024, 65534}, 1, true},
        {"a range below the unprivileged ports", PortRange{1, 1023}, probe_local_end::kExplicitTries, true},
        {"every unprivileged port", PortRange{1024, 65535}, probe_local_end::kExplicitTries, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const uint32_t seed : {1u, 2u, 0xdeadbeefu}) {
            const std::vector<uint16_t> ports = probe_local_end::explicitCandidates(c.range, seed);
            EXPECT_EQ(ports.size(), c.expected);
            EXPECT_EQ(std::set<uint16_t>(ports.begin(), ports.end()).size(), ports.size()) << "distinct";
            for (const uint16_t port : ports) {
                EXPECT_GE(port, 1024);
                if (c.outsideOnly) {
                    EXPECT_TRUE(port < c.range.low || port > c.range.high) << port;
                }
            }
        }
    }
    EXPECT_TRUE(probe_local_end::explicitCandidates(PortRange{}, 7, 0).empty());
}

TEST(ProbeLocalEnd, BindsAPortOfLoopbackThatIsItsOwn)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const uint16_t port = probe_local_end::bindOwnPort(fd);
    ASSERT_NE(port, 0);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    EXPECT_EQ(ntohs(bound.sin_port), port);
    EXPECT_EQ(bound.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    // No one else, of any user, binds it beside ours: not even with SO_REUSEADDR.
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    EXPECT_NE(::bind(other, reinterpret_cast<const sockaddr*>(&bound), sizeof bound), 0);
    ::close(other);
    ::close(fd);
}

} // namespace
