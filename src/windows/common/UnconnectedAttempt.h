// What the login page and the selection page do with their connection
// attempt when the main window closes: one that has not connected ends with
// its connection; a connected one stays, its session lives on.
//
// GUI thread only (the attempt is the page's; its connection is the
// process registry's).
#pragma once

#include <memory>

class RdpManager;

namespace UnconnectedAttempt {

// Closes the attempt's connection, if it has one, and releases the attempt,
// unless it connected; nothing without an attempt.
void end(std::unique_ptr<RdpManager>& attempt, bool connected);

} // namespace UnconnectedAttempt
