#pragma once

#include <string>
#include <vector>

struct sockaddr;

// One entry of the operating system's interface list, as getifaddrs gives it.
struct InterfaceAddress {
    const sockaddr* address; // may be null
    unsigned int flags;      // IFF_* flags of the interface
};

// The dotted form of the first IPv4 address of an interface that is not a
// loopback interface, in list order; whether the interface is up is not
// looked at. "0.0.0.0" when there is none.
std::string firstNonLoopbackIpv4(const std::vector<InterfaceAddress>& interfaces);
