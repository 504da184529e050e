// The two ends of the single-instance hand-over as the program starts them,
// with the build's greeting, first port and port file.
#pragma once

#include "app/startup/SingleInstanceServer.h"

#include <memory>
#include <string>

// A second start's probe (main thread, blocks about a second at most): true
// when a running copy took the argument, and this process should end.
bool onStartClient(const std::string& argument);

// Starts the running copy's service on a thread of its own; onCommand runs on
// that thread with the argument of each second start. Stopping (or
// destroying) the server ends the thread.
std::unique_ptr<SingleInstanceServer> onStartService(SingleInstanceServer::CommandHandler onCommand);
