// The two ends of the single-instance hand-over as the program starts them,
// with the build's greeting, first port and port file.
#pragma once

#include "app/startup/SingleInstanceServer.h"

#include <memory>
#include <string>

// A second start's probe (main thread, blocks about a second at most): true
// when a running copy took the argument, and this process should end.
// portFoundFree receives the port probed when nothing listened there, else 0.
bool onStartClient(const std::string& argument, int& portFoundFree);

// Starts the running copy's service on a thread of its own; onCommand runs on
// that thread with the argument of each second start. Where a copy started
// at the same moment listens first, the argument is handed to it there
// (SingleInstanceServer::handedOver(): this process should end); that
// hand-over waits up to ten seconds for the copy, which is still starting.
// Stopping (or destroying) the server ends the thread.
std::unique_ptr<SingleInstanceServer> onStartService(SingleInstanceServer::CommandHandler onCommand,
                                                     const std::string& argument, int portFoundFree);
