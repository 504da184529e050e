// A second start's end of its connection to the running copy, bound before
// it connects so that its ticket can name the port. First a port the kernel
// chooses (127.0.0.1:0); where the kernel has none to give (every port of
// its range holds a socket, TIME_WAIT rows among them: a bind refuses those
// ports while a connect may still share them), a bounded number of ports
// drawn at random from outside that range. Never SO_REUSEADDR, which on
// Linux lets another user's socket with the same option bind the same port
// while neither listens: without it no other socket, of any user, can take
// the port while ours holds it, so no one else can connect from the port
// its ticket names.
//
// Free functions, any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace probe_local_end {

// The ports of the kernel's range for ports it chooses, both ends included.
struct PortRange {
    int low = 32768;
    int high = 60999;
};

// The most explicit ports tried after the kernel gave none: each try is one
// bind, so a start that finds none goes on at once, without a ticket.
inline constexpr int kExplicitTries = 32;

// The kernel's range (/proc/sys/net/ipv4/ip_local_port_range, of this
// network namespace); Linux's default where it cannot be read.
PortRange kernelRange();

// The ports tried after the kernel gave none: up to count distinct ports of
// 1024..65535 outside range, in an order drawn from seed; ports of the whole
// span where none lies outside range.
std::vector<uint16_t> explicitCandidates(PortRange range, uint32_t seed, int count = kExplicitTries);

// Binds the socket to a port of 127.0.0.1 of its own and gives that port; 0
// when none could be bound (the connection then takes its port as it is
// made, and no ticket names it).
uint16_t bindOwnPort(int fd);

} // namespace probe_local_end
