// The client side of the comparison: the program's session window (its
// controller, the window and the engine's frame buffer) connected straight
// to an RDP host, as the host-agent road starts the connection once the
// application list is in. Runs until the process is ended.
#pragma once

#include <string>

// host:port on 127.0.0.1; the session's desktop size; the folder for the
// engine's relay sockets. Returns the event loop's exit code.
int runSessionWindowClient(int argc, char** argv, int port, int width, int height, const std::string& relayFolder);
