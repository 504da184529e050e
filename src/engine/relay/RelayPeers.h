// Who may use a connection's relay listener: only the engine's own sockets.
// Every engine socket that connects to the relay (the agent connection, each
// upstream of the RDP connection, the clean-session request) announces its
// local port here before it sends its relay target frame; the relay thread
// takes the announcement when that frame arrives. A connection from any
// other local process finds no announcement and is refused, so no other
// program can reach the host's ports through this user's registration.
#pragma once

#include <cstdint>

#include "engine/core/RdpClientObject.h"

// Announces the local port of `fd` (a socket connected to the relay); false
// when the port cannot be read.
bool announceRelayPeer(RdpClientObject* record, int fd);
// Withdraws what announceRelayPeer(fd) announced (after a failed send).
void withdrawRelayPeer(RdpClientObject* record, int fd);
// True, consuming the announcement, when the peer port of the accepted
// socket `fd` was announced and the peer is 127.0.0.1.
bool takeRelayPeer(RdpClientObject* record, int fd);
