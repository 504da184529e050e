// Copies of the program started at the same moment from one data folder
// choose their port one after the other: each holds an exclusive lock on the
// data folder itself (flock, no file of its own) while it binds, listens and
// publishes its port in the port file, so the next one finds that port
// published and hands its argument over instead of listening beside it.
// The lock ends with the object or with the process, however it ends.
//
// One object per start, on the thread that starts the service; a wait for a
// copy that holds the lock too long gives up, and the start goes on without
// it as before (logged at WARN), as it does where the folder cannot be
// locked.
#pragma once

#include "app/files/UniqueFd.h"

#include <chrono>
#include <string>

class StartingCopyLock {
public:
    StartingCopyLock(const std::string& folder, std::chrono::milliseconds longestWait);
    // The lock is held (false: the start goes on without it).
    bool held() const { return locked; }

private:
    UniqueFd folderFd;
    bool locked = false;
};
