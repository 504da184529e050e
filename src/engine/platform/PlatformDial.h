// Opening a TCP connection to a platform server, a cloud centre or a
// gateway: resolve (through the first proxy when one is set), pick the
// address, create the socket with the caller's options and connect, with a
// new socket for every attempt (a socket whose connect failed is not
// reusable on every system), then make the proxy hops.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/RdpClientObject.h"

struct DialOptions {
    int attempts = 1;
    int pauseMs = 300;
    // Bound of one connect attempt.
    int connectTimeoutMs = 10000;
    // Send and receive time-outs of the socket; 0 leaves none set.
    int ioTimeoutMs = 0;
    bool noDelay = false;
    // Socket buffers are raised to this size; 0 leaves them.
    int bufferSize = 0;
    // Through the record's proxies (proxy_bgn / proxy_end); the gateway
    // check goes direct.
    bool useProxy = true;
    // When set: the attempts stop as soon as this differs from `generation`
    // (the request's pass is over).
    const std::atomic<int32_t>* passCounter = nullptr;
    int32_t generation = 0;
    // When set: holds the socket while it exists (so that a reset can shut
    // it down), -1 after a failure.
    std::atomic<int32_t>* publish = nullptr;
};

enum DialResult {
    DIAL_OK = 0,
    DIAL_RESOLVE_FAILED, // the name did not resolve
    DIAL_SOCKET_FAILED,  // no socket
    DIAL_SOCKOPT_FAILED, // TCP_NODELAY could not be set
    DIAL_NOT_SOCKET,     // connect said ENOTSOCK
    DIAL_CONNECT_FAILED, // every attempt failed
    DIAL_ABANDONED,      // the pass ended while retrying
};

struct DialedSocket {
    int fd = -1;
    int family = 0; // AF_INET or AF_INET6
};

// `host` and `port` name the target (the hops lead there). On DIAL_OK the
// caller owns `out->fd`.
DialResult dial_platform(RdpClientObject* record, const char* host, uint16_t port, const DialOptions& options,
                         DialedSocket* out);

// Shuts a socket down both ways and closes it.
void close_socket(int fd);
