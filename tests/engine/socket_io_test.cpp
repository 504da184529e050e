// Receiving whole frames from misbehaving peers, sending to slow and closed
// peers, and the address helpers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/net/SocketIo.h"
#include "engine_test_support.h"
#include "peers/platform_codec.h"

using peers::Bytes;
using peers::PeerEncoder;

namespace {

// ASSERT_EQ in a void helper ends only this helper on failure. MSG_NOSIGNAL makes a closed peer
// give an error instead of SIGPIPE.
void sendAll(int fd, const Bytes& b)
{
    ASSERT_EQ(send(fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
}

// A receive buffer with guard bytes behind its capacity.
struct GuardedBuffer {
    // 64 usable bytes are followed by 32 guard bytes of 0xCC. Any write past the capacity changes
    // a guard byte.
    static constexpr size_t kCapacity = 64;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kCapacity + 32, 0xCC);
    bool guardsIntact() const
    {
        for (size_t i = kCapacity; i < bytes.size(); ++i) {
            if (bytes[i] != 0xCC) {
                return false;
            }
        }
        return true;
    }
};

} // namespace

TEST(RecvData, ReadsAFrameWhoseBytesArriveOneAtATime)
{
    SocketPair pair;
    const Bytes frame = PeerEncoder().u16(56).str("abc").frame();
    // The bytes arrive 5 ms apart, so RecvData must piece the frame together from many partial
    // reads within its 2000 ms.
    std::thread peer([&] {
        for (uint8_t b : frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            send(pair.b, &b, 1, MSG_NOSIGNAL);
        }
    });
    GuardedBuffer buf;
    uint32_t n = 0;
    EXPECT_EQ(RecvData(pair.a, buf.bytes.data(), GuardedBuffer::kCapacity, &n, 2000), 0);
    peer.join();
    // n counts only the body. The buffer holds the whole frame, including the 4-byte length in
    // front.
    EXPECT_EQ(n, frame.size() - 4);
    EXPECT_EQ(Bytes(buf.bytes.begin(), buf.bytes.begin() + static_cast<long>(frame.size())), frame);
}

TEST(RecvData, FrameFillingTheWholeCapacityFits)
{
    SocketPair pair;
    // A 60-byte body plus the 4-byte length fills exactly the 64-byte capacity.
    const Bytes frame = PeerEncoder().raw(Bytes(GuardedBuffer::kCapacity - 4, 0x11)).frame();
    sendAll(pair.b, frame);
    GuardedBuffer buf;
    EXPECT_EQ(RecvData(pair.a, buf.bytes.data(), GuardedBuffer::kCapacity, nullptr, 1000), 0);
    EXPECT_TRUE(buf.guardsIntact());
}

struct BadPeerCase {
    const char* name;
    Bytes sent;
    bool closeAfter;
};

TEST(RecvData, MisbehavingPeersGiveOneWithoutOverrun)
{
    // Each case holds the bytes the peer sends and whether it then closes. Every case must return
    // 1 within 2 s and leave the guards intact.
    const BadPeerCase cases[] = {
        {"close before the length", {}, true},
        {"close inside the length", {0x05, 0x00}, true},
        {"close after the length", {0x05, 0x00, 0x00, 0x00}, true},
        {"close mid-frame", {0x05, 0x00, 0x00, 0x00, 0x01, 0x02}, true},
        {"silent after the length", {0x05, 0x00, 0x00, 0x00}, false},
        {"longer than the buffer", PeerEncoder().raw(Bytes(GuardedBuffer::kCapacity - 3, 0x22)).frame(), false},
        {"length near 2^32", {0xFD, 0xFF, 0xFF, 0xFF, 0x01, 0x02}, false},
        {"negative length", {0x00, 0x00, 0x00, 0x80, 0x01}, false},
        {"all ones", {0xFF, 0xFF, 0xFF, 0xFF}, false},
    };
    for (const BadPeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        if (!c.sent.empty()) {
            sendAll(pair.b, c.sent);
        }
        if (c.closeAfter) {
            pair.closeB();
        }
        GuardedBuffer buf;
        const auto start = std::chrono::steady_clock::now();
        // The 300 ms limit is what ends the silent cases, and the 2 s bound shows that none of
        // them blocks.
        EXPECT_EQ(RecvData(pair.a, buf.bytes.data(), GuardedBuffer::kCapacity, nullptr, 300), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_TRUE(buf.guardsIntact());
    }
}

TEST(RecvData, OversizedFrameIsReadToItsEndAndTheNextFrameStillArrives)
{
    SocketPair pair;
    sendAll(pair.b, PeerEncoder().raw(Bytes(500, 0x33)).frame());
    sendAll(pair.b, PeerEncoder().u16(78).frame());
    GuardedBuffer buf;
    uint32_t n = 0;
    // A 500-byte body cannot fit in 64 bytes, so the call returns 1. It still reads the body to
    // its end, which keeps the stream aligned for the next frame.
    EXPECT_EQ(RecvData(pair.a, buf.bytes.data(), GuardedBuffer::kCapacity, &n, 1000), 1);
    EXPECT_TRUE(buf.guardsIntact());
    EXPECT_EQ(RecvData(pair.a, buf.bytes.data(), GuardedBuffer::kCapacity, &n, 1000), 0);
    EXPECT_EQ(n, 2u);
    // The u16 body gives n = 2, and byte 4 is its first byte, just after the length.
    EXPECT_EQ(buf.bytes[4], 78);
}

TEST(RecvData, SocketReceiveTimeoutApplies)
{
    SocketPair pair;
    // No wait is passed to RecvData, so only the 200 ms socket timeout set by set_so_timeouts ends
    // the read, and it returns 1.
    set_so_timeouts(pair.a, 200);
    uint8_t buf[16];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RecvData(pair.a, buf, sizeof(buf)), 1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::seconds(3));
}

// Descriptors above 1023 are common once the open-file limit is raised;
// every wait must still work for them (a select set would overflow).
TEST(RecvData, WorksOnADescriptorAbove1023)
{
    apiOnInitLib();
    struct rlimit limit = {};
    getrlimit(RLIMIT_NOFILE, &limit);
    // The test is skipped when the process may not hold descriptor 1500.
    if (limit.rlim_cur <= 1500) {
        GTEST_SKIP() << "open-file limit too low here";
    }
    SocketPair pair;
    // dup2 puts the same socket on descriptor 1500, above what a select set can hold.
    ASSERT_EQ(dup2(pair.a, 1500), 1500);
    const Bytes frame = PeerEncoder().u16(62).u32(1).frame();
    sendAll(pair.b, frame);
    uint8_t buf[64];
    uint32_t n = 0;
    EXPECT_EQ(tcp_can_recv(1500, 1000), 1);
    EXPECT_EQ(RecvData(1500, buf, sizeof(buf), &n, 1000), 0);
    // The body is a u16 and a u32, so n is 2 + 4 = 6.
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(send_data(1500, frame.data(), frame.size()), 0);
    EXPECT_EQ(tcp_can_send(1500, 1000), 1);
    close(1500);
}

TEST(SendData, CompletesOnANonBlockingSocketAgainstASlowReader)
{
    SocketPair pair;
    int small = 4096;
    // A small send buffer on a non-blocking socket makes the 1 MiB send fill up again and again.
    // send_data has to wait for room rather than fail.
    setsockopt(pair.a, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    fcntl(pair.a, F_SETFL, fcntl(pair.a, F_GETFL) | O_NONBLOCK);
    const Bytes payload(1 << 20, 0x5A);
    Bytes got;
    std::thread reader([&] {
        uint8_t buf[8192];
        // The 1 ms pause before each recv keeps the reader slower than the sender.
        while (got.size() < payload.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const ssize_t n = recv(pair.b, buf, sizeof(buf), 0);
            if (n <= 0) {
                break;
            }
            got.insert(got.end(), buf, buf + n);
        }
    });
    EXPECT_EQ(send_data(pair.a, payload.data(), payload.size()), 0);
    reader.join();
    EXPECT_EQ(got, payload);
}

TEST(SendData, ClosedPeerGivesOneAndNoSignal)
{
    SocketPair pair;
    pair.closeB();
    const Bytes payload(1000, 1);
    // Without MSG_NOSIGNAL this would raise SIGPIPE and end the test process.
    EXPECT_EQ(send_data(pair.a, payload.data(), payload.size()), 1);
    EXPECT_EQ(send_tcp(pair.a, payload.data(), payload.size()), 1);
}

TEST(SendData, ReadinessWaits)
{
    SocketPair pair;
    // A fresh pair is writable at once. Nothing has been written, so a read wait gives 0 after 50
    // ms, and one byte makes it 1.
    EXPECT_EQ(tcp_can_send(pair.a, 100), 1);
    EXPECT_EQ(tcp_can_recv(pair.a, 50), 0);
    sendAll(pair.b, {1});
    EXPECT_EQ(tcp_can_recv(pair.a, 50), 1);
}

TEST(SocketBuffers, AreRaisedButNeverLowered)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    int before = 0;
    socklen_t len = sizeof(before);
    getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &before, &len);
    // 1024 is below the current size, so SO_SNDBUF must stay as it was.
    set_so_sndbuf(fd, 1024);
    int after = 0;
    getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &after, &len);
    EXPECT_EQ(after, before);
    set_so_rcvbuf(fd, 64240);
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &after, &len);
    // EXPECT_GE is used because the size read back may be larger than the size asked for.
    EXPECT_GE(after, 64240);
    close(fd);
}

// Each private range is tested at both ends and one address past each end. Loopback and a public
// address are not internal.
TEST(Addresses, InternalIpTable)
{
    struct {
        const char* ip;
        int internal;
    } const cases[] = {
        {"10.0.0.0", 1},        {"10.255.255.255", 1}, {"9.255.255.255", 0}, {"11.0.0.0", 0},    {"172.16.0.0", 1},
        {"172.31.255.255", 1},  {"172.15.255.255", 0}, {"172.32.0.0", 0},    {"192.168.0.0", 1}, {"192.168.255.255", 1},
        {"192.167.255.255", 0}, {"192.169.0.0", 0},    {"127.0.0.1", 0},     {"8.8.8.8", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        struct in_addr a = {};
        ASSERT_EQ(inet_pton(AF_INET, c.ip, &a), 1);
        // IsInternalIp takes host byte order, hence the ntohl.
        EXPECT_EQ(IsInternalIp(ntohl(a.s_addr)), c.internal);
    }
}

TEST(Addresses, LocalAddressAndDottedText)
{
    struct sockaddr_in addr;
    const int server = bindLoopback(&addr);
    ASSERT_GE(server, 0);
    ASSERT_EQ(listen(server, 1), 0);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect_with_timeout(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr), 1000), 0);
    char ip[16] = "unchanged";
    uint16_t port = 0;
    EXPECT_EQ(get_sock_ip_port(client, ip, sizeof(ip), &port), 0);
    EXPECT_STREQ(ip, "127.0.0.1");
    EXPECT_NE(port, 0);
    close(client);
    close(server);

    SocketPair local; // not an IPv4 socket: outputs untouched
    std::strcpy(ip, "unchanged");
    port = 7;
    // For a socket that is not IPv4 it returns 1 and leaves both outputs as they were.
    EXPECT_EQ(get_sock_ip_port(local.a, ip, sizeof(ip), &port), 1);
    EXPECT_STREQ(ip, "unchanged");
    EXPECT_EQ(port, 7);

    char text[16];
    // ip_ntoa takes network byte order, so host value 0x0A000005 goes through htonl and comes out
    // as 10.0.0.5.
    EXPECT_STREQ(ip_ntoa(htonl(0x0A000005), text, sizeof(text)), "10.0.0.5");
}

TEST(Addresses, ConnectToAClosedPortFails)
{
    struct sockaddr_in addr;
    close(bindLoopback(&addr)); // nobody listens there now
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    // A refused connection returns 1 within the 1000 ms limit.
    EXPECT_EQ(connect_with_timeout(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr), 1000), 1);
    close(client);
}

TEST(Addresses, IPv4IsPreferredOverALeadingIPv6Result)
{
    struct sockaddr_in6 v6 = {};
    struct sockaddr_in v4 = {};
    struct addrinfo second = {};
    second.ai_family = AF_INET;
    second.ai_addr = reinterpret_cast<sockaddr*>(&v4);
    struct addrinfo first = {};
    first.ai_family = AF_INET6;
    first.ai_addr = reinterpret_cast<sockaddr*>(&v6);
    first.ai_next = &second;
    // With an IPv6 result ahead of an IPv4 one, the IPv4 entry is chosen. A lone IPv6 result is
    // still returned, and null gives null.
    EXPECT_EQ(choose_address(&first), &second);
    first.ai_next = nullptr;
    EXPECT_EQ(choose_address(&first), &first);
    EXPECT_EQ(choose_address(&second), &second);
    EXPECT_EQ(choose_address(nullptr), nullptr);

    struct addrinfo* resolved = nullptr;
    // resolve_target puts the port into each result, so the chosen IPv4 address carries 8696.
    ASSERT_EQ(resolve_target("127.0.0.1", 8696, &resolved), 0);
    const addrinfo* chosen = choose_address(resolved);
    ASSERT_EQ(chosen->ai_family, AF_INET);
    EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(chosen->ai_addr)->sin_port), 8696);
    freeaddrinfo(resolved);
}
