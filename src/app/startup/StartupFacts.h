// Small facts main settles at start-up. Pure functions, any thread.
#pragma once

#include <string>

// The corner radius of the main windows for an operating system's product
// name: 0 (square corners) on desktops known to draw translucent rounded
// windows badly (names containing "deepin" or "union" in any case), else 11.
int windowRadiusForProduct(const std::string& productName);

// The TLS library's version text, as the first log line reports it.
std::string tlsLibraryVersion();
