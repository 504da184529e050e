/*
 * Opens one TCP connection for the selection requests. The target is resolved once (through the
 * proxy when asked) and one address is chosen; each attempt then creates, tunes and connects a
 * fresh socket, pausing between attempts and stopping early once the caller's pass counter moves
 * on. The socket can be published to an atomic while it exists, so that another thread can shut it
 * down.
 */
#include "engine/platform/PlatformDial.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <winpr/synch.h>

#include "engine/net/ProxyHop.h"
#include "engine/net/SocketIo.h"

namespace {

// Owns the getaddrinfo list so every return path of dial_platform frees it.
struct AddressList {
    struct addrinfo* head = nullptr;
    ~AddressList()
    {
        if (head) {
            freeaddrinfo(head);
        }
    }
};

bool resolve(RdpClientObject* record, const char* host, uint16_t port, bool useProxy, AddressList& list)
{
    // When proxy_bgn handles the resolution its outcome decides; when it declines, the target is
    // resolved directly, as with useProxy false.
    if (useProxy) {
        struct addrinfo hints = {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        int error = 0;
        if (proxy_bgn(record, &hints, &list.head, &error)) {
            return error == 0 && list.head;
        }
    }
    return resolve_target(host, port, &list.head) == 0 && list.head;
}

// True only when a counter was given and the pass it belongs to has been superseded.
bool pass_over(const DialOptions& o)
{
    return o.passCounter && o.passCounter->load() != o.generation;
}

void unpublish(const DialOptions& o)
{
    if (o.publish) {
        o.publish->store(-1);
    }
}

} // namespace

void close_socket(int fd)
{
    if (fd < 0) {
        return;
    }
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

DialResult dial_platform(RdpClientObject* record, const char* host, uint16_t port, const DialOptions& o,
                         DialedSocket* out)
{
    AddressList list;
    if (!resolve(record, host, port, o.useProxy, list)) {
        return DIAL_RESOLVE_FAILED;
    }
    const struct addrinfo* address = choose_address(list.head);

    // Example: attempts 3 and pauseMs 300 give up to three connects with two 300 ms pauses, each
    // pause preceded by a pass check.
    for (int attempt = 0; attempt < o.attempts; ++attempt) {
        if (attempt > 0) {
            if (pass_over(o)) {
                return DIAL_ABANDONED;
            }
            Sleep(static_cast<DWORD>(o.pauseMs));
        }
        const int fd = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        if (fd < 0) {
            return DIAL_SOCKET_FAILED;
        }
        if (o.publish) {
            // Published before connecting so that a reset during a slow connect can shut this
            // socket down; on success it stays published.
            o.publish->store(fd);
        }
        const int on = 1;
        if (o.noDelay && setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
            unpublish(o);
            close(fd);
            return DIAL_SOCKOPT_FAILED;
        }
        if (o.bufferSize > 0) {
            set_so_rcvbuf(fd, o.bufferSize);
            set_so_sndbuf(fd, o.bufferSize);
        }
        if (o.ioTimeoutMs > 0) {
            set_so_timeouts(fd, o.ioTimeoutMs);
        }
        if (connect_with_timeout(fd, address->ai_addr, address->ai_addrlen, o.connectTimeoutMs) == 0) {
            if (o.useProxy) {
                proxy_end(record, fd, host, port);
            }
            out->fd = fd;
            out->family = address->ai_family;
            return DIAL_OK;
        }
        const int error = errno;
        unpublish(o);
        close(fd);
        // ENOTSOCK is returned at once without further attempts; other connect errors move on to
        // the next attempt.
        if (error == ENOTSOCK) {
            return DIAL_NOT_SOCKET;
        }
    }
    // After the last attempt, a superseded pass reports DIAL_ABANDONED so callers can tell it
    // apart from a plain connect failure.
    return pass_over(o) ? DIAL_ABANDONED : DIAL_CONNECT_FAILED;
}
