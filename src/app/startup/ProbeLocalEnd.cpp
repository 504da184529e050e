/*
 * Picks the local port a probe socket binds on 127.0.0.1. bindOwnPort first lets the kernel choose
 * (port 0), and only if that bind fails walks explicitCandidates, which takes the ports outside
 * the range kernelRange reads and shuffles them by a seed. No state is shared: each call reads
 * /proc afresh.
 */
#include "app/startup/ProbeLocalEnd.h"

#include "app/startup/InstanceChannel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>

namespace probe_local_end {

namespace {

// Below it are the ports only root may bind.
constexpr int kFirstPort = 1024;
constexpr int kLastPort = 65535;

bool bindTo(int fd, int port)
{
    const sockaddr_in address = instance_channel::loopback(port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

uint16_t boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // 0 means no port here, which is also bindOwnPort's failure value.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

} // namespace

PortRange kernelRange()
{
    std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
    PortRange range;
    // A failed read or a reversed range (low above high) falls back to the default 32768..60999.
    if (!(file >> range.low >> range.high) || range.low > range.high) {
        return PortRange();
    }
    return range;
}

std::vector<uint16_t> explicitCandidates(PortRange range, uint32_t seed, int count)
{
    std::vector<uint16_t> eligible;
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        if (port < range.low || port > range.high) {
            eligible.push_back(static_cast<uint16_t>(port));
        }
    }
    // Only when the range covers all of 1024..65535; every port is then eligible.
    if (eligible.empty()) {
        for (int port = kFirstPort; port <= kLastPort; ++port) {
            eligible.push_back(static_cast<uint16_t>(port));
        }
    }
    // The first count of a shuffle, drawn in place: as many draws as ports
    // taken.
    std::minstd_rand random(seed);
    // A negative count takes none; with the default range 36280 ports are eligible, and a count of
    // 32 costs 32 swaps, not a full shuffle.
    const std::size_t taken = std::min(eligible.size(), static_cast<std::size_t>(std::max(count, 0)));
    for (std::size_t i = 0; i < taken; ++i) {
        std::uniform_int_distribution<std::size_t> pick(i, eligible.size() - 1);
        std::swap(eligible[i], eligible[pick(random)]);
    }
    eligible.resize(taken);
    return eligible;
}

uint16_t bindOwnPort(int fd)
{
    if (bindTo(fd, 0)) {
        return boundPort(fd);
    }
    // Each start its own order: starts at the same moment need not meet on
    // one port.
    const auto seed = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      static_cast<uint32_t>(::getpid());
    for (const uint16_t port : explicitCandidates(kernelRange(), seed)) {
        if (bindTo(fd, port)) {
            return port;
        }
    }
    return 0;
}

} // namespace probe_local_end
