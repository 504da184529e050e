// A second start's probe: connects to the running copy's port on 127.0.0.1,
// waits for its greeting and hands it "newWindow#" followed by the argument.
// One deadline bounds the whole exchange (a receive deadline on the socket,
// no guard thread), so a silent or foreign peer holds a start for about a
// second at most. The listener must belong to our own user: a program of
// another user listening on the port never receives the argument. That
// check costs about the same whatever the machine's connection table holds
// (ListenerOwnerLookup), and a greeting that has arrived is still read when
// the probe comes to it after its deadline. Before it connects, the probe
// binds its own end to a port of its own (ProbeLocalEnd) and leaves a
// HandOverTicket for it beside the start lock, which it holds while it
// lives, so the running copy knows the connection for ours without asking
// the kernel; the ticket is removed on every way out. The probe's end leaves
// no TIME_WAIT row on its port (which may be one where servers listen): once
// the running copy has acknowledged the command, the probe ends the
// connection with a reset, which the running copy takes as the command's
// end.
//
// A blocking call on the calling thread (the main thread at start-up).
#pragma once

#include "app/startup/InstanceChannel.h"
#include "app/startup/LocalSocketOwner.h"

#include <chrono>
#include <string>

struct ProbeOptions {
    std::string greeting;
    std::chrono::milliseconds deadline{1000};
    local_socket_owner::ListenerOwnerLookup listenerOwner = local_socket_owner::kernelListenerOwner();
    // The running copy's data folder, in whose start folder the ticket of
    // the connection is left. Empty: none is left.
    std::string ticketFolder = instance_channel::dataFolder();
};

enum class ProbeOutcome {
    HandedOver,     // a running copy of our user answered with the greeting and took the argument
    NothingListens, // the connection was refused
    NotHandedOver,  // the peer is not ours, sent something else or nothing in time
};
ProbeOutcome probeForRunningCopy(int port, const std::string& argument, const ProbeOptions& options);
// probeForRunningCopy gave HandedOver.
bool probeRunningCopy(int port, const std::string& argument, const ProbeOptions& options);
