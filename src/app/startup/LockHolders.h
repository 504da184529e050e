// Who holds a flock on a file, from the kernel's list of locks
// (/proc/locks) and the owner of each holder's /proc/<pid>: a start lock of
// mode 0600 held by a process of another user was opened while it was wider
// (a previous version narrowed it in place), and that descriptor would hold
// every start for as long as it lives.
//
// Free functions, any thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace lock_holders {

// The processes that hold (not wait for) a FLOCK lock on the file of that
// device and inode, in the text of /proc/locks.
std::vector<pid_t> flockHolders(const std::string& locks, const struct stat& file);

// A holder of a flock on the file that runs as another user than ours: that
// user; none where every holder is ours or could not be told.
std::optional<uid_t> anotherUsersHolder(const struct stat& file);

} // namespace lock_holders
