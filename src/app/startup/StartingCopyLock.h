// Copies of the program started at the same moment from one data folder
// choose their port one after the other: each holds an exclusive lock
// (flock) on a lock file of the user's own while it binds, listens and
// publishes its port in the port file, so the next one finds that port
// published and hands its argument over instead of listening beside it.
// The lock ends with the object or with the process, however it ends.
//
// Only the user can take the lock: the file is mode 0600, created and opened
// without following links, and must be a regular file of the user's; it
// lies in the data folder when no one else can write there, and otherwise
// in a folder of its own that is narrowed to the user (0700). A lock file
// found open to others (a chmod -R, a restored backup), or one still held
// past the wait by a process of another user (a file the version before
// narrowed in place while that user held a descriptor of it; /proc/locks
// names the holder), is replaced by a fresh one of the user's, locked
// first, made beside it at a name drawn at random (FreshLockFile) and
// exchanged with it: a descriptor another user opened while it was wider
// then locks a file no start uses. A fresh file that a start killed in the
// exchange left behind is removed by the next start. Starts that replace it at once still hold the lock one at a
// time: one whose exchange pushes out another's fresh file waits for that
// one, and a lock counts only while its place still names the file locked.
// Anything else at its place is not ours: logged, and the start goes on
// without the lock at once, so another user can neither hold up nor redirect
// a start.
//
// One object per start, on the thread that starts the service; a wait for a
// copy that holds the lock too long gives up, and the start goes on without
// it as before (logged at WARN), as it does where no lock can be had.
#pragma once

#include "app/files/UniqueFd.h"
#include "app/startup/StartFolder.h"

#include <chrono>
#include <string>

class StartingCopyLock {
public:
    // The lock file, in the data folder or in kPrivateFolderName there.
    static constexpr char kFileName[] = ".startlock";
    // The lock's own folder where others may write to the data folder
    // (start_folder, which chooses the folder).
    static constexpr const char* kPrivateFolderName = start_folder::kPrivateFolderName;

    StartingCopyLock(const std::string& folder, std::chrono::milliseconds longestWait);
    // The lock is held (false: the start goes on without it).
    bool held() const { return locked; }

private:
    UniqueFd lockFd;
    bool locked = false;
};
