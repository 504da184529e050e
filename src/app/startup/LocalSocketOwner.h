// Which user owns a TCP socket on this machine's IPv4 loopback, asked of the
// kernel's socket diagnostics or read from its socket table ("/proc/net/tcp"). 127.0.0.1 is shared by every user
// of the machine, so the single-instance service and its client use this to
// talk only to processes of their own user.
//
// Pure functions over the table's text plus readers of the live kernel; no
// state, any thread.
#pragma once

#include "app/startup/SocketDiagnostics.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace local_socket_owner {

// The owner of a connection as the kernel describes it, only while the
// connection is live: established and held by a process (an inode). A client
// that has already closed leaves a row in FIN_WAIT2 or TIME_WAIT that no
// process holds and whose owner the kernel gives as 0, root's uid: such a
// row never names an owner.
std::optional<uid_t> liveConnectionOwner(int state, uid_t uid, unsigned long inode);

// The owner of the live connection whose local end is 127.0.0.1:localPort and
// whose remote end is 127.0.0.1:remotePort; none when no row matches or no
// row of it is live.
std::optional<uid_t> connectionOwner(const std::string& table, uint16_t localPort, uint16_t remotePort);
// Every connection from the loopback to 127.0.0.1:remotePort in one pass
// over the table, by its local port: the owner its live row names, none for
// a port whose rows are not live.
using PeerOwners = std::unordered_map<uint16_t, std::optional<uid_t>>;
PeerOwners peerOwners(const std::string& table, uint16_t remotePort);
// The owner of the socket listening on port (bound to 127.0.0.1 or to every
// address); none when nothing listens there.
std::optional<uid_t> listenerOwner(const std::string& table, uint16_t port);

// The owner of the socket listening on port as the table file at path
// names it, read only up to that socket's row and never more than maxBytes
// of it: none when the row is not within them or the file cannot be read.
std::optional<uid_t> listenerOwnerInTable(const std::string& path, uint16_t port, std::size_t maxBytes);
// What listenerOwnerInTable reads of the kernel's table at most: the
// kernel lists its listening sockets first, and this holds thousands of
// them.
inline constexpr std::size_t kListenerReadBound = 1 << 20;

// The kernel's IPv4 TCP table; empty when it cannot be read.
std::string readKernelTable();

// One question to the kernel's diagnostics about the connection
// 127.0.0.1:localPort to 127.0.0.1:remotePort (tests switch the road off).
using DiagnosticsQuestion = std::function<socket_diagnostics::Answer(uint16_t localPort, uint16_t remotePort)>;

// The owners of connections accepted together on 127.0.0.1:ourPort, each
// named by its peer's port, in their order. Each is asked of the
// diagnostics; those the diagnostics cannot answer are read from one reading
// of the table for the whole batch, so where the kernel offers no
// diagnostics a batch costs one table read, not one per connection. A kernel
// that answers "no such connection" for our own end of a connection we hold
// has no diagnostics for TCP (no module), and counts as offering none.
// The lookup keeps the live connections of other users that its last table
// read named: a connection accepted later with the ends of one of them is
// refused without reading the table again (each such row refuses one), so a
// queue of another user's connections costs about one read for the whole
// queue. Call one lookup from one thread.
using ConnectionOwnersLookup =
    std::function<std::vector<std::optional<uid_t>>(const std::vector<uint16_t>& peerPorts, uint16_t ourPort)>;
ConnectionOwnersLookup kernelConnectionOwners(DiagnosticsQuestion ask = socket_diagnostics::loopbackConnection);

// The owner of the live connection 127.0.0.1:localPort to 127.0.0.1:remotePort,
// as kernelConnectionOwners finds it for a batch of one.
std::optional<uid_t> kernelConnectionOwnerOf(uint16_t localPort, uint16_t remotePort);

// One question to the kernel's diagnostics about the socket listening on
// port (tests switch the road off).
using ListenerQuestion = std::function<socket_diagnostics::Answer(uint16_t port)>;

// The listener lookup in the form a second start's probe takes it (tests
// hand in stand-ins for other users' sockets). The diagnostics are asked
// first: one question for the one socket, whatever the machine's table
// holds. Only where they do not find it is the table read, up to that
// socket's row and at most kListenerReadBound of it, so a table of many
// thousand connections costs about what a small one does.
using ListenerOwnerLookup = std::function<std::optional<uid_t>(uint16_t port)>;
ListenerOwnerLookup kernelListenerOwner(ListenerQuestion ask = socket_diagnostics::loopbackListener);

} // namespace local_socket_owner
