#include "app/startup/StartingCopyLock.h"

#include "app/files/AtomicFile.h"
#include "app/startup/FreshLockFile.h"
#include "app/startup/LockHolders.h"
#include "app/startup/StartFolder.h"
#include "foundation/log/CommonLog.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace {

// How often a waiting copy asks again: the holder keeps the lock for a bind,
// a listen and one small file write, or for one hand-over.
constexpr std::chrono::milliseconds kRetryInterval{5};

// A lock file with any of these is replaced (read or write let others open
// it; the rest costs nothing to drop with them).
constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

// How often a start opens the lock file again, where starts of ours that
// found it open to others replaced it meanwhile, before it goes on without
// the lock.
constexpr int kMostAttempts = 8;

// How many fresh names a replacement draws when the ones before are taken.
constexpr int kMostFreshNames = 8;

constexpr char kTag[] = "onStartService";

bool ours(const struct stat& facts)
{
    return facts.st_uid == ::geteuid();
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

unsigned modeBits(const struct stat& facts)
{
    return static_cast<unsigned>(facts.st_mode & 07777);
}

// The lock file's place in the folder names the open file.
bool namedAtPlace(int parent, int file)
{
    struct stat opened {};
    struct stat atPlace {};
    return ::fstat(file, &opened) == 0 &&
           ::fstatat(parent, StartingCopyLock::kFileName, &atPlace, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(opened, atPlace);
}

// The lock file at its place, made if missing; invalid (logged) when what
// lies there is not a regular file of the user's.
struct LockFile {
    UniqueFd file;
    struct stat facts {};
};

LockFile openLockFile(int parent, const std::string& path)
{
    LockFile found;
    // Non-blocking: a FIFO left at its place must not hold the open.
    found.file.reset(
        ::openat(parent, StartingCopyLock::kFileName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!found.file.valid() || ::fstat(found.file.get(), &found.facts) != 0) {
        CommonLog::instance()->log(WARN, kTag, "start lock %s not opened: %s", path.c_str(), std::strerror(errno));
        found.file.reset();
        return found;
    }
    if (!S_ISREG(found.facts.st_mode) || !ours(found.facts)) {
        CommonLog::instance()->log(WARN, kTag, "start lock %s is not ours (owner %ld, mode %o): going on without it",
                                   path.c_str(), static_cast<long>(found.facts.st_uid),
                                   static_cast<unsigned>(found.facts.st_mode));
        found.file.reset();
    }
    return found;
}

// What replacing a lock file left.
struct Replacement {
    // False (logged): not replaced; the start goes on without the lock.
    bool done = false;
    // The fresh file, locked, now at the lock's place; invalid where another
    // start of ours replaced that file first (open it again).
    UniqueFd fresh;
    // A lock file of ours that the fresh one pushed from the place (another
    // start's replacement, a start of ours may hold it); invalid otherwise.
    UniqueFd displaced;
};

// Why a lock file is replaced, for the log: "open to others (mode 644)",
// "held by a process of another user (65534)".
std::string openToOthers(const struct stat& widened)
{
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", modeBits(widened));
    return std::string("open to others (mode ") + mode + ")";
}

void logNotReplaced(int parent, const std::string& fresh, const std::string& path, const std::string& why)
{
    const int error = errno;
    CommonLog::instance()->log(WARN, kTag, "start lock %s was %s and was not replaced: %s", path.c_str(), why.c_str(),
                               std::strerror(error));
    if (!fresh.empty()) {
        ::unlinkat(parent, fresh.c_str(), 0);
    }
}

void logReplaced(const std::string& path, const std::string& why)
{
    CommonLog::instance()->log(WARN, kTag,
                               "start lock %s was %s: replaced by a fresh one only the user can open, so a "
                               "descriptor opened before locks a file no start uses",
                               path.c_str(), why.c_str());
}

// A fresh lock file of the user's at a name drawn anew, opened; what lies at
// a name already (a leftover, or something planted while others could write
// the folder) is left alone, and another name is drawn.
UniqueFd makeFresh(int parent, std::string& name)
{
    for (int attempt = 0; attempt < kMostFreshNames; ++attempt) {
        name = fresh_lock_file::nameFor(::getpid());
        UniqueFd fresh(::openat(parent, name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fresh.valid() || errno != EEXIST) {
            if (!fresh.valid()) {
                name.clear();
            }
            return fresh;
        }
    }
    name.clear();
    return UniqueFd();
}

// A lock file no start can count on: one open to others now, or one
// narrowed in place while another user's flock holds it. Whoever opened it
// while it was wide keeps that descriptor through any chmod, and its flock
// would hold every start. A fresh file of the user's, locked before it is in
// place, is exchanged with it, so that descriptor locks a file no start uses.
// The exchange shows what it pushed out: where that was already another
// start's replacement (both found the file to replace), it is handed back to
// wait for, so the two still hold the lock one after the other.
Replacement replaceLockFile(int parent, const std::string& path, const struct stat& replaced, const std::string& why)
{
    std::string fresh;
    Replacement replacement;
    replacement.fresh = makeFresh(parent, fresh);
    if (!replacement.fresh.valid() || ::fchmod(replacement.fresh.get(), 0600) != 0 ||
        ::flock(replacement.fresh.get(), LOCK_EX | LOCK_NB) != 0) {
        logNotReplaced(parent, fresh, path, why);
        return Replacement();
    }
    if (::renameat2(parent, fresh.c_str(), parent, StartingCopyLock::kFileName, RENAME_EXCHANGE) == 0) {
        UniqueFd pushedOut(::openat(parent, fresh.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        ::unlinkat(parent, fresh.c_str(), 0);
        struct stat facts {};
        // The file meant to be replaced (narrowed, held by another user) is
        // no start's replacement.
        if (pushedOut.valid() && ::fstat(pushedOut.get(), &facts) == 0 && S_ISREG(facts.st_mode) && ours(facts) &&
            (facts.st_mode & kOthersBits) == 0 && !sameFile(facts, replaced)) {
            replacement.displaced = std::move(pushedOut);
        } else {
            logReplaced(path, why);
        }
        replacement.done = true;
        return replacement;
    }
    // A file system without the exchange: a plain rename, unless another
    // start has replaced the file already.
    if (errno != EINVAL) {
        logNotReplaced(parent, fresh, path, why);
        return Replacement();
    }
    struct stat atPlace {};
    if (::fstatat(parent, StartingCopyLock::kFileName, &atPlace, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(atPlace, replaced)) {
        ::unlinkat(parent, fresh.c_str(), 0);
        replacement.fresh.reset();
        replacement.done = true;
        return replacement;
    }
    if (::renameat(parent, fresh.c_str(), parent, StartingCopyLock::kFileName) != 0) {
        logNotReplaced(parent, fresh, path, why);
        return Replacement();
    }
    logReplaced(path, why);
    replacement.done = true;
    return replacement;
}

enum class Wait { Locked, Failed, GaveUp };

// Takes the lock of the open lock file, waiting for a holder until
// giveUpAt; a failure is logged.
Wait waitForLock(int file, const std::string& folder, std::chrono::steady_clock::time_point giveUpAt)
{
    for (;;) {
        if (::flock(file, LOCK_EX | LOCK_NB) == 0) {
            return Wait::Locked;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            CommonLog::instance()->log(WARN, kTag, "start lock in %s cannot be locked: %s", folder.c_str(),
                                       std::strerror(errno));
            return Wait::Failed;
        }
        if (std::chrono::steady_clock::now() >= giveUpAt) {
            return Wait::GaveUp;
        }
        std::this_thread::sleep_for(kRetryInterval);
    }
}

void logGaveUp(const std::string& folder, std::chrono::milliseconds longestWait)
{
    CommonLog::instance()->log(WARN, kTag, "another start held the lock of %s for %lld ms: going on without it",
                               folder.c_str(), static_cast<long long>(longestWait.count()));
}

// Waited for until giveUpAt; false (logged) when it was not had.
bool lockedInTime(int file, const std::string& folder, std::chrono::steady_clock::time_point giveUpAt,
                  std::chrono::milliseconds longestWait)
{
    const Wait wait = waitForLock(file, folder, giveUpAt);
    if (wait == Wait::GaveUp) {
        logGaveUp(folder, longestWait);
    }
    return wait == Wait::Locked;
}

} // namespace

StartingCopyLock::StartingCopyLock(const std::string& folder, std::chrono::milliseconds longestWait)
{
    if (!atomic_file::makeFolder(folder, 0700)) {
        return;
    }
    std::string path;
    const UniqueFd parent = start_folder::open(folder, start_folder::Use::Make, &path);
    if (!parent.valid()) {
        return;
    }
    path += std::string("/") + kFileName;
    fresh_lock_file::clearLeftovers(parent.get());
    const auto giveUpAt = std::chrono::steady_clock::now() + longestWait;
    for (int attempt = 0;; ++attempt) {
        if (attempt == kMostAttempts) {
            CommonLog::instance()->log(WARN, kTag, "start lock %s kept being replaced: going on without it",
                                       path.c_str());
            return;
        }
        LockFile found = openLockFile(parent.get(), path);
        if (!found.file.valid()) {
            return;
        }
        UniqueFd file;
        std::string why;
        if ((found.facts.st_mode & kOthersBits) != 0) {
            why = openToOthers(found.facts);
        } else {
            const Wait wait = waitForLock(found.file.get(), folder, giveUpAt);
            if (wait == Wait::Failed) {
                return;
            }
            if (wait == Wait::GaveUp) {
                // A descriptor opened while the file was wider, and the
                // file narrowed in place since: no start of ours holds it.
                const std::optional<std::string> held =
                    lock_holders::heldByNoStartOfOurs(found.file.get(), found.facts);
                if (!held) {
                    logGaveUp(folder, longestWait);
                    return;
                }
                why = *held;
            } else {
                file = std::move(found.file);
            }
        }
        if (!why.empty()) {
            Replacement replacement = replaceLockFile(parent.get(), path, found.facts, why);
            if (!replacement.done) {
                return;
            }
            // The start that put the pushed-out file there may hold it:
            // it ends first.
            if (replacement.displaced.valid() &&
                !lockedInTime(replacement.displaced.get(), folder, giveUpAt, longestWait)) {
                return;
            }
            file = std::move(replacement.fresh);
        }
        // A start of ours that replaced the file after we opened it holds
        // its fresh one: the lock counts only on the file the place names,
        // the one every later start opens.
        if (file.valid() && namedAtPlace(parent.get(), file.get())) {
            lockFd = std::move(file);
            locked = true;
            return;
        }
    }
}
