#include "app/startup/LockHolders.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

namespace lock_holders {

namespace {

// Both lists have a line per lock or mount of the machine: a bound keeps a
// machine with a flood of them from holding a start.
constexpr std::size_t kMostBytesRead = 4 << 20;

std::string readBounded(const char* path)
{
    std::ifstream list(path);
    std::string text(kMostBytesRead, '\0');
    list.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(list.gcount()));
    return text;
}

// The whole text is one number (no sign, nothing after it).
template <typename Number>
bool parseWhole(std::string_view text, Number& value, int base)
{
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, value, base);
    return !text.empty() && parsed.ec == std::errc() && parsed.ptr == end;
}

// "<major>:<minor>", each in that base.
bool parseDevice(std::string_view text, int base, dev_t& device)
{
    const std::size_t colon = text.find(':');
    unsigned major = 0;
    unsigned minor = 0;
    if (colon == std::string_view::npos || !parseWhole(text.substr(0, colon), major, base) ||
        !parseWhole(text.substr(colon + 1), minor, base)) {
        return false;
    }
    device = makedev(major, minor);
    return true;
}

// "08:01:5678": the device in hexadecimal, the inode in decimal.
bool parseLockedAt(std::string_view text, dev_t& device, ino_t& inode)
{
    const std::size_t colon = text.rfind(':');
    return colon != std::string_view::npos && parseDevice(text.substr(0, colon), 16, device) &&
           parseWhole(text.substr(colon + 1), inode, 10);
}

Process processOnThisMachine(pid_t pid)
{
    // The folder's owner is the process's effective user even where the
    // process is not dumpable (its files then show root).
    struct stat facts {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &facts) == 0) {
        return {Process::State::Running, facts.st_uid};
    }
    // Another user's process hidden by /proc's hidepid is gone to us, and
    // is no start of ours either.
    return {errno == ENOENT ? Process::State::Gone : Process::State::Untold, 0};
}

} // namespace

std::optional<dev_t> mountDevice(const std::string& mountinfo, std::uint64_t mountId)
{
    // "47 28 0:41 / /home rw,relatime - btrfs /dev/vda2 rw,subvol=/home":
    // the mount's id, its parent's, then its device in decimal.
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, device;
        std::uint64_t number = 0;
        dev_t found = 0;
        if (fields >> id >> parent >> device && parseWhole(id, number, 10) && number == mountId &&
            parseDevice(device, 10, found)) {
            return found;
        }
    }
    return std::nullopt;
}

std::vector<pid_t> flockHolders(const std::string& locks, const LockedFile& file)
{
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has
    // "->" after its number.
    std::vector<pid_t> holders;
    std::istringstream lines(locks);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, at;
        long pid = 0;
        if (!(fields >> number >> kind) || kind != "FLOCK" || !(fields >> mode >> access >> pid >> at)) {
            continue;
        }
        dev_t device = 0;
        ino_t inode = 0;
        if (pid < 0 || !parseLockedAt(at, device, inode) || inode != file.inode) {
            continue;
        }
        if (file.devices.empty() || std::find(file.devices.begin(), file.devices.end(), device) != file.devices.end()) {
            holders.push_back(static_cast<pid_t>(pid));
        }
    }
    return holders;
}

std::optional<std::string> noStartOfOurs(const std::vector<pid_t>& holders, uid_t ours,
                                         const std::function<Process(pid_t)>& processOf)
{
    std::optional<std::string> why;
    for (const pid_t pid : holders) {
        std::string reason;
        if (pid == 0) {
            reason = "locked by a process that has ended or lies outside our view (pid 0)";
        } else {
            const Process process = processOf(pid);
            if (process.state == Process::State::Untold ||
                (process.state == Process::State::Running && process.user == ours)) {
                return std::nullopt;
            }
            reason = process.state == Process::State::Gone
                         ? "locked by a process that has ended (" + std::to_string(pid) + ")"
                         : "held by a process of another user (" + std::to_string(process.user) + ")";
        }
        if (!why) {
            why = reason;
        }
    }
    return why;
}

std::optional<std::string> heldByNoStartOfOurs(int file, const struct stat& facts)
{
    // Without the mount's device the inode alone finds the line: a wrong
    // match can only replace a lock file whose wait has given up already.
    LockedFile locked;
    locked.inode = facts.st_ino;
    struct statx where {};
    if (::statx(file, "", AT_EMPTY_PATH, STATX_MNT_ID, &where) == 0 && (where.stx_mask & STATX_MNT_ID) != 0) {
        if (const std::optional<dev_t> device = mountDevice(readBounded("/proc/self/mountinfo"), where.stx_mnt_id)) {
            locked.devices = {*device, facts.st_dev};
        }
    }
    return noStartOfOurs(flockHolders(readBounded("/proc/locks"), locked), ::geteuid(), processOnThisMachine);
}

} // namespace lock_holders
