/*
 * Keeps, per record and under one mutex, the loopback ports of sockets the engine connected to its
 * relay. Announce adds the socket's local port, and take removes the accepted socket's peer port,
 * which is the same number seen from the other end. Withdraw removes one announcement, and forget
 * drops a record's whole set.
 */
#include "engine/relay/RelayPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <map>
#include <mutex>
#include <set>

#include "engine/core/EngineModules.h"

namespace {

std::mutex g_peersMutex;
std::map<const RdpClientObject*, std::multiset<uint16_t>>& announced()
{
    // A multiset, so a port announced twice needs two takes. The map is created once and never
    // destroyed, so it stays usable through process exit.
    static auto* peers = new std::map<const RdpClientObject*, std::multiset<uint16_t>>();
    return *peers;
}

// The port of the socket's own (local) or far (peer) end when that end is
// 127.0.0.1; 0 otherwise.
uint16_t loopback_port(int fd, bool peer)
{
    struct sockaddr_in address = {};
    socklen_t length = sizeof(address);
    const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                        : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (rc != 0 || address.sin_family != AF_INET || address.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
        return 0;
    }
    return ntohs(address.sin_port);
}

} // namespace

bool announceRelayPeer(RdpClientObject* record, int fd)
{
    const uint16_t port = loopback_port(fd, false);
    if (port == 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_peersMutex);
    announced()[record].insert(port);
    return true;
}

void withdrawRelayPeer(RdpClientObject* record, int fd)
{
    const uint16_t port = loopback_port(fd, false);
    std::lock_guard<std::mutex> lock(g_peersMutex);
    auto& ports = announced()[record];
    auto it = ports.find(port);
    if (it != ports.end()) {
        ports.erase(it);
    }
}

bool takeRelayPeer(RdpClientObject* record, int fd)
{
    const uint16_t port = loopback_port(fd, true);
    if (port == 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_peersMutex);
    // operator[] leaves an empty set for a record that has none; forgetRelayPeers removes it.
    auto& ports = announced()[record];
    auto it = ports.find(port);
    if (it == ports.end()) {
        return false;
    }
    ports.erase(it);
    return true;
}

void forgetRelayPeers(RdpClientObject* record)
{
    std::lock_guard<std::mutex> lock(g_peersMutex);
    announced().erase(record);
}
