/*
 * Opens TCP connections to an RDP host that a timeout or a cancel descriptor can interrupt, and
 * holds the process-wide connector that callers fetch to open upstreams. connectTcpCancellable
 * resolves the host, connects without blocking and waits in awaitConnect, then switches the socket
 * back to blocking. connectTcpUpstream takes the host and port from the record.
 * setDefaultUpstreamConnector replaces the connector under g_connectorMutex; while none is set,
 * defaultUpstreamConnector hands out connectTcpUpstream.
 */
#include "engine/rdp/transport/UpstreamConnector.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>

#include "engine/core/CalvoraRdp.h"
#include "engine/rdp/RdpLog.h"

namespace rdp {
namespace {

// Fifteen seconds for each upstream connect made from a record.
constexpr int kUpstreamConnectTimeoutMs = 15000;

std::mutex g_connectorMutex;
UpstreamConnector g_defaultConnector;

// A readable cancel descriptor means cancellation was requested; the zero timeout only checks and
// does not wait.
bool cancelled(int cancelFd)
{
    if (cancelFd < 0) {
        return false;
    }
    pollfd p{cancelFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Waits for the non-blocking connect of fd to finish; true when connected.
bool awaitConnect(int fd, int timeoutMs, int cancelFd)
{
    // The remaining time is recomputed on each pass, so a poll interrupted by EINTR cannot extend
    // the 15000 ms total.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd fds[2] = {{fd, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
        // Without a cancel descriptor, only the connecting socket is polled.
        const int n = ::poll(fds, cancelFd >= 0 ? 2 : 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero from poll is the timeout. A readable cancel descriptor wins even when the connect
        // has also finished.
        if (n <= 0 || (cancelFd >= 0 && (fds[1].revents & POLLIN))) {
            return false;
        }
        int err = 0;
        socklen_t len = sizeof(err);
        // SO_ERROR holds the outcome of the non-blocking connect.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            return false;
        }
        return true;
    }
}

} // namespace

int connectTcpCancellable(const char* host, int port, int timeoutMs, int cancelFd)
{
    if (!host || !*host || port <= 0 || port > 65535) {
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host, service.c_str(), &hints, &result) != 0 || !result) {
        return -1;
    }
    // IPv4 first, as everywhere else in the engine.
    const addrinfo* chosen = result;
    // When there is no IPv4 address, the first result is used.
    for (const addrinfo* a = result; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            chosen = a;
            break;
        }
    }
    int fd = ::socket(chosen->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        ::freeaddrinfo(result);
        return -1;
    }
    const int rc = ::connect(fd, chosen->ai_addr, chosen->ai_addrlen);
    ::freeaddrinfo(result);
    // A connect that succeeds at once skips the wait; any other error than EINPROGRESS fails.
    if (rc != 0 && !(errno == EINPROGRESS && awaitConnect(fd, timeoutMs, cancelFd))) {
        ::close(fd);
        return -1;
    }
    // The socket is made blocking again, since sendAll on the upstream relies on blocking writes.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    return fd;
}

int connectTcpUpstream(const UpstreamRequest& request)
{
    if (!request.record) {
        return -1;
    }
    const std::string host = readRecordTextLocked(request.record, request.record->GBufSvrIp);
    const int port = request.record->GSvrPort;
    const int fd = connectTcpCancellable(host.c_str(), port, kUpstreamConnectTimeoutMs, request.cancelFd);
    // A cancelled connect is an expected end and is not logged as an error.
    if (fd < 0 && !cancelled(request.cancelFd)) {
        WLog_ERR(RDP_CLIENT_TAG, "connection %lld: cannot reach the RDP host %s:%d",
                 static_cast<long long>(request.record->CliIndex), host.c_str(), port);
    }
    return fd;
}

void setDefaultUpstreamConnector(UpstreamConnector connector)
{
    std::lock_guard<std::mutex> lock(g_connectorMutex);
    g_defaultConnector = std::move(connector);
}

UpstreamConnector defaultUpstreamConnector()
{
    std::lock_guard<std::mutex> lock(g_connectorMutex);
    // An empty connector counts as none set.
    if (g_defaultConnector) {
        return g_defaultConnector;
    }
    return connectTcpUpstream;
}

} // namespace rdp
