// Which user owns a TCP socket on this machine's IPv4 loopback, read from the
// kernel's socket table ("/proc/net/tcp"). 127.0.0.1 is shared by every user
// of the machine, so the single-instance service and its client use this to
// talk only to processes of their own user.
//
// Pure functions over the table's text plus one reader; no state, any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace local_socket_owner {

// The owner of the connection whose local end is 127.0.0.1:localPort and
// whose remote end is 127.0.0.1:remotePort; none when no row matches.
std::optional<uid_t> connectionOwner(const std::string& table, uint16_t localPort, uint16_t remotePort);
// The owner of the socket listening on port (bound to 127.0.0.1 or to every
// address); none when nothing listens there.
std::optional<uid_t> listenerOwner(const std::string& table, uint16_t port);

// The kernel's IPv4 TCP table; empty when it cannot be read.
std::string readKernelTable();

// Lookups against the live table, in the form the service and its client take
// them (tests hand in stand-ins for other users' sockets).
using ConnectionOwnerLookup = std::function<std::optional<uid_t>(uint16_t peerPort, uint16_t ourPort)>;
using ListenerOwnerLookup = std::function<std::optional<uid_t>(uint16_t port)>;
ConnectionOwnerLookup kernelConnectionOwner();
ListenerOwnerLookup kernelListenerOwner();

} // namespace local_socket_owner
