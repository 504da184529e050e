// The names of the fresh lock files a start makes beside the start lock
// before it exchanges one with a lock file it replaces: the start's process
// id and a random part, so that no one can put something at a name a start
// will use; a start that finds one taken draws another. A start killed in
// the exchange leaves its fresh file behind: the next start removes such
// files of the user's whose process is gone.
//
// Free functions, any thread; the folder's descriptor stays the caller's.
#pragma once

#include <sys/types.h>

#include <string>

namespace fresh_lock_file {

// A name of this shape for the process, drawn anew at each call.
std::string nameFor(pid_t pid);

// Removes from the folder the regular files of the user's whose names have
// that shape and whose process no longer runs.
void clearLeftovers(int folder);

} // namespace fresh_lock_file
