// The relay sockets a killed program leaves behind. A program that ends
// normally removes its sockets (UnixSocketRelay::stop); one that is killed
// cannot, and its rdp-<pid>-<handle>.sock would stay in the user's relay
// folder for good. A start removes the user's sockets of that shape whose
// process no longer runs; a socket of a running process is never touched.
//
// Free functions, any thread; the folder's descriptor stays the caller's.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace rdp {

// The process id in a relay socket's name ("rdp-<pid>-<handle>.sock", see
// RelaySocketFolder::socketName); none for any other name.
std::optional<pid_t> relaySocketMaker(const std::string& name);

// Removes from the folder the sockets of the user's with such names whose
// process is gone.
void removeDeadRelaySockets(int folder);

} // namespace rdp
