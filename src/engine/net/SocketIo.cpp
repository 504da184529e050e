/*
 * Wraps the POSIX socket calls used by the platform connections. Every wait goes through poll_for,
 * and sends loop until every byte is out. Reads go through recv_exact, whose time-out
 * effective_timeout resolves: kSocketTimeout becomes the socket's own receive time-out or the
 * frame default. RecvData builds on recv_exact to read one length-prefixed frame. The remaining
 * helpers resolve, choose and connect addresses, report the local address and classify private
 * ones.
 */
#include "engine/net/SocketIo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kSendRetryWaitMs = 100;

int poll_for(int fd, short events, int timeoutMs)
{
    struct pollfd p = {fd, events, 0};
    for (;;) {
        const int n = poll(&p, 1, timeoutMs);
        // An interrupted poll restarts with the full time-out.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A hang-up or error also counts as ready, so the caller's next send or recv reports it
        // instead of waiting out the time-out. An invalid descriptor (POLLNVAL) gives 0.
        return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) ? 1 : 0;
    }
}

int effective_timeout(int fd, int timeoutMs)
{
    // An explicit time-out is used as given, including a negative one, which poll treats as
    // unbounded.
    if (timeoutMs != kSocketTimeout) {
        return timeoutMs;
    }
    struct timeval tv = {};
    socklen_t len = sizeof(tv);
    // A time-out of 2 s and 500000 µs gives 2500 ms. A zero time-out means none is set, and the
    // 30000 ms default applies.
    if (getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len) == 0 && (tv.tv_sec || tv.tv_usec)) {
        return static_cast<int>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
    }
    return kRecvFrameTimeoutMs;
}

// Reads and drops `length` bytes; 0 done, else as recv_exact.
int discard_exact(int fd, size_t length, int timeoutMs)
{
    uint8_t scratch[4096];
    while (length > 0) {
        // Reads in chunks of the scratch size: 10000 bytes go as 4096, 4096 and 1808.
        const size_t n = length < sizeof(scratch) ? length : sizeof(scratch);
        const int rc = recv_exact(fd, scratch, n, timeoutMs);
        if (rc != 0) {
            return rc;
        }
        length -= n;
    }
    return 0;
}

void raise_buffer(int fd, int option, int size, const char* failure)
{
    int current = 0;
    socklen_t len = sizeof(current);
    // Only raises: a buffer already at or above `size` is left as it is.
    if (getsockopt(fd, SOL_SOCKET, option, &current, &len) == 0 && current >= size) {
        return;
    }
    if (setsockopt(fd, SOL_SOCKET, option, &size, sizeof(size)) != 0 && failure) {
        std::printf("%s", failure);
    }
}

} // namespace

int tcp_can_send(int fd, int timeoutMs)
{
    return poll_for(fd, POLLOUT, timeoutMs);
}
int tcp_can_recv(int fd, int timeoutMs)
{
    return poll_for(fd, POLLIN, timeoutMs);
}

int send_data(int fd, const void* bytes, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        // A send that returns 0 bytes falls to the last branch and counts as failure.
        const ssize_t n = send(fd, p, length, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            length -= static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Waits up to 100 ms for room, then retries whatever poll reported. This repeats for
            // as long as send keeps reporting EAGAIN.
            tcp_can_send(fd, kSendRetryWaitMs);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return 1;
        }
    }
    return 0;
}

int send_tcp(int fd, const void* bytes, size_t length)
{
    return send_data(fd, bytes, length);
}

int recv_exact(int fd, void* bytes, size_t length, int timeoutMs)
{
    uint8_t* p = static_cast<uint8_t*>(bytes);
    // The time-out is resolved once and bounds each wait for data, not the whole read, so a peer
    // that sends a byte now and then keeps the read going.
    timeoutMs = effective_timeout(fd, timeoutMs);
    while (length > 0) {
        if (!tcp_can_recv(fd, timeoutMs)) {
            return 2;
        }
        const ssize_t n = recv(fd, p, length, 0);
        // recv returning 0 is an orderly close by the peer.
        if (n == 0) {
            return 1;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 2;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

int RecvData(int fd, uint8_t* buffer, size_t capacity, uint32_t* frameLength, int timeoutMs)
{
    timeoutMs = effective_timeout(fd, timeoutMs);
    uint8_t header[4];
    if (recv_exact(fd, header, sizeof(header), timeoutMs) != 0) {
        return 1;
    }
    const uint32_t n = static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
                       static_cast<uint32_t>(header[2]) << 16 | static_cast<uint32_t>(header[3]) << 24;
    // In 64 bits, so that a length near 2^32 cannot wrap the comparison.
    if (static_cast<uint64_t>(n) + 4 > capacity) {
        // With capacity 4096, N = 4093 needs 4097 bytes and is dropped. A capacity below 4 rejects
        // every frame, so the buffer is never written.
        std::printf("RecvData|frame of %u bytes does not fit %zu.\n", n, capacity);
        // Above kMaxDiscardLength nothing more is read and the stream is left mid-frame. The
        // discard's own result is not used, and the call fails either way.
        if (n <= kMaxDiscardLength) {
            discard_exact(fd, n, timeoutMs);
        }
        return 1;
    }
    // The buffer holds the frame as it was on the wire, length field included, so the body starts
    // at offset 4.
    std::memcpy(buffer, header, sizeof(header));
    if (recv_exact(fd, buffer + 4, n, timeoutMs) != 0) {
        return 1;
    }
    if (frameLength) {
        *frameLength = n;
    }
    return 0;
}

void set_so_rcvbuf(int fd, int size)
{
    raise_buffer(fd, SO_RCVBUF, size, "set_so_rcvbuf|setsockopt fail.\n");
}

void set_so_sndbuf(int fd, int size)
{
    raise_buffer(fd, SO_SNDBUF, size, nullptr);
}

void set_so_timeouts(int fd, int timeoutMs)
{
    // 2500 ms becomes 2 s and 500000 µs. setsockopt failures are ignored.
    struct timeval tv = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

int get_sock_ip_port(int fd, char* ip, size_t ipCapacity, uint16_t* port)
{
    struct sockaddr_in addr = {};
    socklen_t len = sizeof(addr);
    if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET) {
        return 1;
    }
    // s_addr is in network order, so its bytes in memory are already in dotted order.
    const uint8_t* o = reinterpret_cast<const uint8_t*>(&addr.sin_addr.s_addr);
    std::snprintf(ip, ipCapacity, "%u.%u.%u.%u", o[0], o[1], o[2], o[3]);
    if (port) {
        *port = ntohs(addr.sin_port);
    }
    return 0;
}

const char* ip_ntoa(uint32_t networkOrder, char* dst, size_t capacity)
{
    struct in_addr addr = {};
    addr.s_addr = networkOrder;
    // On failure the text is emptied when there is room. With capacity 0, dst is returned
    // untouched.
    if (!inet_ntop(AF_INET, &addr, dst, static_cast<socklen_t>(capacity)) && capacity > 0) {
        dst[0] = '\0';
    }
    return dst;
}

int IsInternalIp(uint32_t hostOrder)
{
    return (hostOrder >> 24) == 10 || (hostOrder >> 20) == ((172u << 4) | 1u) ||
                   (hostOrder >> 16) == ((192u << 8) | 168u)
               ? 1
               : 0;
}

int resolve_target(const char* host, uint16_t port, struct addrinfo** result)
{
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Eight bytes hold the decimal text of any port, 65535 included.
    char service[8];
    std::snprintf(service, sizeof(service), "%u", port);
    return getaddrinfo(host, service, &hints, result);
}

const struct addrinfo* choose_address(const struct addrinfo* list)
{
    // An IPv4 result is preferred only when the first result is IPv6 and more follow; otherwise
    // the first result, or null, is returned.
    if (!list || list->ai_family != AF_INET6 || !list->ai_next) {
        return list;
    }
    for (const struct addrinfo* a = list->ai_next; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            return a;
        }
    }
    return list;
}

int connect_with_timeout(int fd, const struct sockaddr* address, socklen_t length, int timeoutMs)
{
    // The socket is non-blocking only during the connect, and every path past this check restores
    // its original flags.
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return 1;
    }
    int rc = connect(fd, address, length);
    // An immediate success keeps rc at 0; any error other than EINPROGRESS fails.
    if (rc != 0 && errno == EINPROGRESS) {
        rc = 1;
        // A socket also becomes writable after a failed connect, so SO_ERROR decides whether the
        // connect succeeded.
        if (tcp_can_send(fd, timeoutMs)) {
            int error = 0;
            socklen_t len = sizeof(error);
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) {
                rc = 0;
            }
        }
    }
    fcntl(fd, F_SETFL, flags);
    return rc == 0 ? 0 : 1;
}
