// The steps that move a relayed connection's bytes between FreeRDP's socket
// (the relay's end of it, "local") and the upstream. The relay's copy
// threads take them while FreeRDP connects (UnixSocketRelay), the client
// thread afterwards, in its event loop and inside FreeRDP's waits
// (RelayForwarder). Functions without state of their own: any thread, one
// at a time for a pair, each with its own buffer.
#pragma once

#include <string>

namespace rdp {

// What FreeRDP wrote goes upstream (blocking writes, as FreeRDP's own would
// be). False once either side has closed.
bool moveToUpstream(int local, int upstream, std::string& buffer);
// What the upstream has goes to FreeRDP without blocking; what does not fit
// waits in pending. False once either side has closed.
bool moveToLocal(int upstream, int local, std::string& buffer, std::string* pending);
// Delivers pending bytes as far as FreeRDP's side takes them now.
bool flushToLocal(int local, std::string* pending);

} // namespace rdp
