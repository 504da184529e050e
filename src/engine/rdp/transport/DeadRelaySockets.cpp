/*
 * Recognises relay socket names of the form "rdp-<pid>-<handle>.sock" and removes, from a folder
 * the caller holds open, the sockets of that shape that belong to this user and whose maker
 * process has ended. relaySocketMaker only parses a name and touches no file;
 * removeDeadRelaySockets lists the folder and applies it to each entry. The caller's descriptor is
 * used for the stat and unlink calls, while the listing runs on a private duplicate.
 */
#include "engine/rdp/transport/DeadRelaySockets.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/rdp/RdpLog.h"

namespace rdp {
namespace {

constexpr char kPrefix[] = "rdp-";
constexpr char kSuffix[] = ".sock";

bool allDigits(const std::string& text)
{
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Gone only when the kernel says there is no such process: a process of
// another user (EPERM) still runs.
bool processGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

std::optional<pid_t> relaySocketMaker(const std::string& name)
{
    // Lengths without the terminating zero: 4 for the prefix and 5 for the suffix. A name must be
    // longer than both together, so "rdp-.sock" is refused.
    const size_t prefix = sizeof kPrefix - 1;
    const size_t suffix = sizeof kSuffix - 1;
    if (name.size() <= prefix + suffix || name.compare(0, prefix, kPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kSuffix) != 0) {
        return std::nullopt;
    }
    // Example: "rdp-1234-56.sock" leaves the middle "1234-56", which gives pid "1234" and handle
    // "56".
    const std::string middle = name.substr(prefix, name.size() - prefix - suffix);
    const size_t dash = middle.find('-');
    if (dash == std::string::npos) {
        return std::nullopt;
    }
    const std::string pid = middle.substr(0, dash);
    std::string handle = middle.substr(dash + 1);
    // One leading dash is dropped so that a negative handle still parses. For example,
    // "rdp-1234--7.sock" gives the handle "7".
    if (!handle.empty() && handle[0] == '-') {
        handle.erase(0, 1);
    }
    // The digit caps keep stoll from overflowing: at most 10 digits for an int pid_t and 19 for
    // the handle.
    if (!allDigits(pid) || !allDigits(handle) || pid.size() > std::numeric_limits<pid_t>::digits10 + 1 ||
        handle.size() > std::numeric_limits<long long>::digits10 + 1) {
        return std::nullopt;
    }
    const long long value = std::stoll(pid);
    // A pid of zero, or one such as 9999999999 that fits a long long but not a pid_t, is not a
    // process id.
    if (value <= 0 || value > std::numeric_limits<pid_t>::max()) {
        return std::nullopt;
    }
    return static_cast<pid_t>(value);
}

void removeDeadRelaySockets(int folder)
{
    // A descriptor of its own: the listing reads through it.
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) {
        return;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listed), ::closedir);
    // When fdopendir fails it has not taken the duplicate, so it is closed here; on success
    // closedir closes it.
    if (!entries) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(entries.get())) {
        const std::optional<pid_t> maker = relaySocketMaker(entry->d_name);
        struct stat facts {};
        // An entry is skipped if it is one of this process's own names, cannot be stat'ed without
        // following a link, is not a socket, has another owner, or has a maker that still runs.
        if (!maker || *maker == ::getpid() || ::fstatat(folder, entry->d_name, &facts, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISSOCK(facts.st_mode) || facts.st_uid != ::geteuid() || !processGone(*maker)) {
            continue;
        }
        if (::unlinkat(folder, entry->d_name, 0) == 0) {
            WLog_INFO(RDP_CLIENT_TAG, "relay socket %s of an ended process removed", entry->d_name);
        } else if (errno != ENOENT) {
            WLog_WARN(RDP_CLIENT_TAG, "relay socket %s of an ended process not removed: %s", entry->d_name,
                      std::strerror(errno));
        }
    }
}

} // namespace rdp
