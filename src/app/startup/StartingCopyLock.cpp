#include "app/startup/StartingCopyLock.h"

#include "app/files/AtomicFile.h"
#include "app/startup/StartFolder.h"
#include "foundation/log/CommonLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// How often a waiting copy asks again: the holder keeps the lock for a bind,
// a listen and one small file write, or for one hand-over.
constexpr std::chrono::milliseconds kRetryInterval{5};

constexpr char kTag[] = "onStartService";

bool ours(const struct stat& facts)
{
    return facts.st_uid == ::geteuid();
}

// The lock file, made if missing; invalid (logged) when what lies at its
// place is not a regular file of the user's.
UniqueFd openLockFile(const std::string& folder)
{
    std::string path;
    const UniqueFd parent = start_folder::open(folder, start_folder::Use::Make, &path);
    if (!parent.valid()) {
        return UniqueFd();
    }
    path += std::string("/") + StartingCopyLock::kFileName;
    // Non-blocking: a FIFO left at its place must not hold the open.
    UniqueFd file(::openat(parent.get(), StartingCopyLock::kFileName,
                           O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat facts {};
    if (!file.valid() || ::fstat(file.get(), &facts) != 0) {
        CommonLog::instance()->log(WARN, kTag, "start lock %s not opened: %s", path.c_str(), std::strerror(errno));
        return UniqueFd();
    }
    if (!S_ISREG(facts.st_mode) || !ours(facts)) {
        CommonLog::instance()->log(WARN, kTag, "start lock %s is not ours (owner %ld, mode %o): going on without it",
                                   path.c_str(), static_cast<long>(facts.st_uid), static_cast<unsigned>(facts.st_mode));
        return UniqueFd();
    }
    // One the user widened is ours still: narrowed back for the next start.
    if ((facts.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::fchmod(file.get(), 0600) != 0) {
        CommonLog::instance()->log(WARN, kTag, "start lock %s not narrowed: %s", path.c_str(), std::strerror(errno));
    }
    return file;
}

} // namespace

StartingCopyLock::StartingCopyLock(const std::string& folder, std::chrono::milliseconds longestWait)
{
    if (!atomic_file::makeFolder(folder, 0700)) {
        return;
    }
    lockFd = openLockFile(folder);
    if (!lockFd.valid()) {
        return;
    }
    const auto giveUpAt = std::chrono::steady_clock::now() + longestWait;
    for (;;) {
        if (::flock(lockFd.get(), LOCK_EX | LOCK_NB) == 0) {
            locked = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            CommonLog::instance()->log(WARN, kTag, "start lock in %s cannot be locked: %s", folder.c_str(),
                                       std::strerror(errno));
            return;
        }
        if (std::chrono::steady_clock::now() >= giveUpAt) {
            CommonLog::instance()->log(WARN, kTag, "another start held the lock of %s for %lld ms: going on without it",
                                       folder.c_str(), static_cast<long long>(longestWait.count()));
            return;
        }
        std::this_thread::sleep_for(kRetryInterval);
    }
}
