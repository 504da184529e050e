// Who holds a flock on a file, from the kernel's list of locks
// (/proc/locks) and the owner of each holder's /proc/<pid>: a start lock of
// mode 0600 held by a process of another user was opened while it was wider
// (a previous version narrowed it in place), and that descriptor would hold
// every start for as long as it lives.
//
// The list names a lock's file by the device of its file system's
// superblock, which the mount's line in /proc/self/mountinfo gives; stat's
// st_dev may differ (btrfs gives each subvolume an anonymous device,
// overlayfs the device of the layer below). It names the process that took
// the lock, which may have ended while a child it forked keeps the
// descriptor (as a shell's does): pid 0 where that process is gone, or
// outside our pid namespace.
//
// Free functions, any thread; the parsers are pure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lock_holders {

// A file as /proc/locks names it: its inode, on one of these devices; on any
// device where none is known.
struct LockedFile {
    ino_t inode = 0;
    std::vector<dev_t> devices;
};

// The device (major:minor) of the mount with that id, in the text of
// /proc/self/mountinfo; none where no line names that mount.
std::optional<dev_t> mountDevice(const std::string& mountinfo, std::uint64_t mountId);

// The processes that the text of /proc/locks names as holders (not waiters)
// of a FLOCK lock on the file.
std::vector<pid_t> flockHolders(const std::string& locks, const LockedFile& file);

// What /proc tells of a process named as a holder.
struct Process {
    enum class State { Gone, Running, Untold } state = State::Untold;
    uid_t user = 0;
};

// Why no start of ours can hold the lock that these processes took, for the
// log ("held by a process of another user (65534)"); none where one of them
// may be a live process of ours, or none are named.
std::optional<std::string> noStartOfOurs(const std::vector<pid_t>& holders, uid_t ours,
                                         const std::function<Process(pid_t)>& processOf);

// The same for the flock on the open file, from this machine's lists; none
// where they could not be read.
std::optional<std::string> heldByNoStartOfOurs(int file, const struct stat& facts);

} // namespace lock_holders
