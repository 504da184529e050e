// The engine's private folders (the relay sockets' folder, the library's
// log folder): folders only this user can enter, so that another local user
// can neither reach a socket in them nor read or plant a file there.
// A function without state of its own: any thread.
#pragma once

#include <string>

namespace rdp {

// Makes (or checks) a folder that only this user can enter: created with
// mode 0700, an existing one must be a directory owned by this user, not a
// link, and is narrowed to 0700. Parents are created as needed (0700 too).
bool ensurePrivateFolder(const std::string& folder);

} // namespace rdp
