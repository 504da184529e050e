/*
 * Opens the folder where the start lock and hand-over tickets lie, choosing it from what fstat
 * reports about the opened descriptors rather than from paths. The data folder is used as is when
 * the effective user owns it and neither group nor others may write it; otherwise the private
 * subfolder is opened relative to the data folder's descriptor and must be the user's. Make
 * creates and narrows that subfolder and logs each refusal; Find only checks. path is set before
 * the subfolder is checked, so a caller's log line names where it looked even when the result is
 * invalid.
 */
#include "app/startup/StartFolder.h"

#include "foundation/log/CommonLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace start_folder {

namespace {

// Either write bit is enough to keep the data folder from being used directly.
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

constexpr char kTag[] = "onStartService";

// Compared with the effective uid, the one files are created under.
bool ours(const struct stat& facts)
{
    return facts.st_uid == ::geteuid();
}

} // namespace

UniqueFd open(const std::string& dataFolder, Use use, std::string* path)
{
    const bool make = use == Use::Make;
    std::string where = dataFolder;
    UniqueFd data(::open(dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat facts {};
    // Find returns the invalid descriptor silently; only Make logs.
    if (!data.valid() || ::fstat(data.get(), &facts) != 0) {
        if (make) {
            CommonLog::instance()->log(WARN, kTag, "data folder %s not opened for the start lock: %s",
                                       dataFolder.c_str(), std::strerror(errno));
        }
        return UniqueFd();
    }
    // Example: a data folder of the user's with mode 0775 gives 0775 & 022 = 020, not 0, so the
    // private subfolder is used.
    if (ours(facts) && (facts.st_mode & kWritableByOthers) == 0) {
        if (path) {
            *path = where;
        }
        return data;
    }
    where = dataFolder + "/" + kPrivateFolderName;
    if (path) {
        *path = where;
    }
    // EEXIST is accepted: a folder left by an earlier start goes through the same checks below as
    // a new one.
    if (make && ::mkdirat(data.get(), kPrivateFolderName, 0700) != 0 && errno != EEXIST) {
        CommonLog::instance()->log(WARN, kTag, "folder %s for the start lock not made: %s", where.c_str(),
                                   std::strerror(errno));
        return UniqueFd();
    }
    // O_NOFOLLOW makes a link planted under the name fail the open instead of leading elsewhere.
    UniqueFd own(::openat(data.get(), kPrivateFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!own.valid() || ::fstat(own.get(), &facts) != 0) {
        if (make) {
            CommonLog::instance()->log(WARN, kTag, "folder %s for the start lock not opened: %s", where.c_str(),
                                       std::strerror(errno));
        }
        return UniqueFd();
    }
    // Refused in both uses, so another user's folder in its place is never written into.
    if (!ours(facts)) {
        if (make) {
            CommonLog::instance()->log(WARN, kTag,
                                       "folder %s for the start lock is not ours (owner %ld): going on without it",
                                       where.c_str(), static_cast<long>(facts.st_uid));
        }
        return UniqueFd();
    }
    // No group or other bits at all: fit as it is for both uses.
    if ((facts.st_mode & (S_IRWXG | S_IRWXO)) == 0) {
        return own;
    }
    if (!make) {
        // Find changes nothing: 0750 passes (0750 & 022 = 0), while 0770 is refused.
        return (facts.st_mode & kWritableByOthers) == 0 ? std::move(own) : UniqueFd();
    }
    // Make narrows any wider mode to 0700, for example 0775 to 0700.
    if (::fchmod(own.get(), 0700) != 0) {
        CommonLog::instance()->log(WARN, kTag, "folder %s for the start lock not narrowed: %s", where.c_str(),
                                   std::strerror(errno));
        return UniqueFd();
    }
    return own;
}

} // namespace start_folder
