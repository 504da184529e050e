// The host's messages outside its picture, each sent through FreeRDP's
// server API as a real host sends it mid-session: its bell, its pointer
// shapes and moves, the keyboard indicators, the input method's status and
// the logon's session info. The names are the local stack's `send NAME`.
// Call on the peer's thread, while its client is active.
#pragma once

#include <freerdp/freerdp.h>

#include <string>
#include <vector>

namespace fakehost {

// Every name sendHostUpdate knows, in a sensible order to send them.
const std::vector<std::string>& hostUpdateNames();

// Sends the message of that name to the peer's client; false for an unknown
// name or when FreeRDP did not send it.
bool sendHostUpdate(rdpContext* context, const std::string& name);

} // namespace fakehost
