// Loopback sockets for tests: a bound socket on a free port, and a port
// that refuses connections.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// A TCP socket bound to 127.0.0.1 on a free port; its address in `addr`.
inline int bindLoopback(struct sockaddr_in* addr)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    *addr = {};
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(*addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(addr), sizeof(*addr)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(addr), &len) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A port on 127.0.0.1 that refuses connections: bound, never listened on.
// While it lives no other socket takes the port (it is bound without
// SO_REUSEADDR), so a test running alongside cannot start listening there.
class RefusingPort {
public:
    RefusingPort()
    {
        struct sockaddr_in addr;
        fd_ = bindLoopback(&addr);
        port_ = ntohs(addr.sin_port);
    }
    ~RefusingPort() { close(fd_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};
