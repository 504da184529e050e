// Which user owns a TCP socket on this machine's IPv4 loopback, asked of the
// kernel's socket diagnostics or read from its socket table ("/proc/net/tcp"). 127.0.0.1 is shared by every user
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

// The owner of a connection as the kernel describes it, only while the
// connection is live: established and held by a process (an inode). A client
// that has already closed leaves a row in FIN_WAIT2 or TIME_WAIT that no
// process holds and whose owner the kernel gives as 0, root's uid: such a
// row never names an owner.
std::optional<uid_t> liveConnectionOwner(int state, uid_t uid, unsigned long inode);

// The owner of the live connection whose local end is 127.0.0.1:localPort and
// whose remote end is 127.0.0.1:remotePort; none when no row matches or the
// row is not live.
std::optional<uid_t> connectionOwner(const std::string& table, uint16_t localPort, uint16_t remotePort);
// The owner of the socket listening on port (bound to 127.0.0.1 or to every
// address); none when nothing listens there.
std::optional<uid_t> listenerOwner(const std::string& table, uint16_t port);

// The kernel's IPv4 TCP table; empty when it cannot be read.
std::string readKernelTable();

// The owner of the live connection 127.0.0.1:localPort to 127.0.0.1:remotePort,
// asked of the kernel's socket diagnostics for that one connection, or read
// from the table where the kernel offers no diagnostics.
std::optional<uid_t> kernelConnectionOwnerOf(uint16_t localPort, uint16_t remotePort);

// Lookups against the live kernel, in the form the service and its client take
// them (tests hand in stand-ins for other users' sockets).
using ConnectionOwnerLookup = std::function<std::optional<uid_t>(uint16_t peerPort, uint16_t ourPort)>;
using ListenerOwnerLookup = std::function<std::optional<uid_t>(uint16_t port)>;
ConnectionOwnerLookup kernelConnectionOwner();
ListenerOwnerLookup kernelListenerOwner();

} // namespace local_socket_owner
