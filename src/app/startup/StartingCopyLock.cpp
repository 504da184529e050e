#include "app/startup/StartingCopyLock.h"

#include "app/files/AtomicFile.h"
#include "foundation/log/CommonLog.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// How often a waiting copy asks again: the holder keeps the lock for a bind,
// a listen and one small file write, or for one hand-over.
constexpr std::chrono::milliseconds kRetryInterval{5};

} // namespace

StartingCopyLock::StartingCopyLock(const std::string& folder, std::chrono::milliseconds longestWait)
{
    if (!atomic_file::makeFolder(folder)) {
        return;
    }
    folderFd.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.valid()) {
        CommonLog::instance()->log(WARN, "onStartService", "data folder %s not opened for the start lock: %s",
                                   folder.c_str(), std::strerror(errno));
        return;
    }
    const auto giveUpAt = std::chrono::steady_clock::now() + longestWait;
    for (;;) {
        if (::flock(folderFd.get(), LOCK_EX | LOCK_NB) == 0) {
            locked = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            CommonLog::instance()->log(WARN, "onStartService", "data folder %s cannot be locked: %s", folder.c_str(),
                                       std::strerror(errno));
            return;
        }
        if (std::chrono::steady_clock::now() >= giveUpAt) {
            CommonLog::instance()->log(WARN, "onStartService",
                                       "another start held the lock of %s for %lld ms: going on without it",
                                       folder.c_str(), static_cast<long long>(longestWait.count()));
            return;
        }
        std::this_thread::sleep_for(kRetryInterval);
    }
}
