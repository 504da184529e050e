// The two ends of the single-instance hand-over as the program starts them,
// with the build's greeting, first port and port file.
#pragma once

#include "app/startup/SingleInstanceServer.h"

#include <chrono>
#include <memory>
#include <string>

// A copy that began to listen after this start's probe found the port free
// is starting too and may greet late: on a loaded machine its service
// thread can take more than a second start's second to come to the
// connection. The hand-over to it waits this long.
constexpr std::chrono::seconds kStartingCopyDeadline{10};
// The longest a start waits for the start lock (StartingCopyLock) that
// another copy of ours holds: one stopped (Ctrl-Z, a debugger) or hung
// holds it for good, and the start shows nothing meanwhile. As long as a
// holder's own hand-over may take: a start that gives up behind such a
// holder finds the port file that copy published and hands over to it too.
constexpr std::chrono::seconds kStartLockWait = kStartingCopyDeadline;

// A second start's probe (main thread, blocks about a second at most): true
// when a running copy took the argument, and this process should end.
// portFoundFree receives the port probed when nothing listened there, else 0.
bool onStartClient(const std::string& argument, int& portFoundFree);

// Starts the running copy's service on a thread of its own; onCommand runs on
// that thread with the argument of each second start. Where a copy started
// at the same moment listens first, the argument is handed to it there
// (SingleInstanceServer::handedOver(): this process should end); that
// hand-over waits up to kStartingCopyDeadline for the copy, which is still
// starting; before it, the start waits at most kStartLockWait for a copy
// that is choosing its port.
// Stopping (or destroying) the server ends the thread.
std::unique_ptr<SingleInstanceServer> onStartService(SingleInstanceServer::CommandHandler onCommand,
                                                     const std::string& argument, int portFoundFree);
