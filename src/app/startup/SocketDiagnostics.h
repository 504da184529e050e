// Asks the kernel's socket diagnostics (NETLINK_SOCK_DIAG, INET_DIAG) about
// one TCP socket on the IPv4 loopback: its state, owner and inode, found by
// both ends of a connection or by a listener's port. One request and one short answer, whatever the number
// of sockets on the machine, so a flood of connections costs little each.
//
// No state; any thread; one blocking exchange with the kernel per call (with
// a short receive deadline).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace socket_diagnostics {

struct ConnectionFacts {
    int state = 0;           // the kernel's TCP state (1 is established)
    uid_t uid = 0;           // as the kernel reports it: 0 for a socket no process holds
    unsigned long inode = 0; // 0 for a socket no process holds
};

enum class Outcome { Found, NoSuchConnection, Unavailable };

struct Answer {
    Outcome outcome = Outcome::Unavailable;
    ConnectionFacts facts;
};

// The socket whose local end is 127.0.0.1:localPort and whose remote end is
// 127.0.0.1:remotePort. Unavailable when the kernel could not be asked.
Answer loopbackConnection(uint16_t localPort, uint16_t remotePort);
// The socket listening on port, bound to 127.0.0.1 or to every address: the
// one a connection to 127.0.0.1:port reaches. NoSuchConnection when none
// listens there (or the kernel has no diagnostics for TCP).
Answer loopbackListener(uint16_t port);

} // namespace socket_diagnostics
