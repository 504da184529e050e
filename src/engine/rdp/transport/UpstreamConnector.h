// How the RDP byte stream reaches the host. FreeRDP connects to a private
// Unix socket of the engine (see UnixSocketRelay); for every connection it
// makes there the relay asks the connection's upstream connector for a fresh
// socket to the real target, so each FreeRDP retry or security fall-back gets
// its own upstream (and, for the tunnelled modes, its own preamble).
#pragma once

#include <functional>

struct RdpClientObject;

namespace rdp {

struct UpstreamRequest {
    RdpClientObject* record;
    // Becomes readable when the relay stops; a connector that waits (connect,
    // preamble reply) polls it too and gives up when it fires.
    int cancelFd;
};

// Returns a connected socket (the relay owns and closes it) or -1.
using UpstreamConnector = std::function<int(const UpstreamRequest&)>;

// The default: plain TCP to the record's GBufSvrIp:GSvrPort, Nagle off and
// keep-alive on (FreeRDP sets neither on a socket it did not open itself).
int connectTcpUpstream(const UpstreamRequest& request);

// TCP connect to host:port that gives up after timeoutMs or when cancelFd
// becomes readable; the socket with TCP_NODELAY and SO_KEEPALIVE, or -1.
int connectTcpCancellable(const char* host, int port, int timeoutMs, int cancelFd);

// The connector that connections started from now on use (the tunnel
// preamble of the host-agent modes installs its own here). An empty function
// restores the plain TCP default.
void setDefaultUpstreamConnector(UpstreamConnector connector);
UpstreamConnector defaultUpstreamConnector();

} // namespace rdp
