#include "foundation/device/LocalAddress.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

std::string firstNonLoopbackIpv4(const std::vector<InterfaceAddress>& interfaces)
{
    for (const InterfaceAddress& entry : interfaces) {
        if (entry.address == nullptr || entry.address->sa_family != AF_INET || (entry.flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry.address);
        char dotted[INET_ADDRSTRLEN] = {};
        // A failed conversion moves on to the next entry instead of ending the search.
        if (inet_ntop(AF_INET, &ipv4->sin_addr, dotted, sizeof(dotted)) != nullptr) {
            return dotted;
        }
    }
    return "0.0.0.0";
}
