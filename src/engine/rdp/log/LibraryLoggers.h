// WinPR 2.11 adds a logger to its root list the first time a name is used,
// without a lock: two session threads meeting a new name at once can grow
// the list under each other and crash. Making every logger up front, before
// any session thread runs, leaves those threads only reading the list.
#pragma once

namespace rdp {

void registerLibraryLoggers();

} // namespace rdp
