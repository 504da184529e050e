#include "app/startup/LockHolders.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace lock_holders {

namespace {

// The list has a line per lock of the machine: a bound keeps a machine with
// a flood of locks from holding a start.
constexpr std::size_t kMostBytesRead = 4 << 20;

} // namespace

std::vector<pid_t> flockHolders(const std::string& locks, const struct stat& file)
{
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has
    // "->" after its number.
    char device[32];
    std::snprintf(device, sizeof device, "%02x:%02x:", major(file.st_dev), minor(file.st_dev));
    const std::string where = device + std::to_string(file.st_ino);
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
        if (at == where && pid > 0) {
            holders.push_back(static_cast<pid_t>(pid));
        }
    }
    return holders;
}

std::optional<uid_t> anotherUsersHolder(const struct stat& file)
{
    std::ifstream list("/proc/locks");
    std::string locks(kMostBytesRead, '\0');
    list.read(locks.data(), static_cast<std::streamsize>(locks.size()));
    locks.resize(static_cast<std::size_t>(list.gcount()));
    for (const pid_t pid : flockHolders(locks, file)) {
        struct stat process {};
        if (::stat(("/proc/" + std::to_string(pid)).c_str(), &process) == 0 && process.st_uid != ::geteuid()) {
            return process.st_uid;
        }
    }
    return std::nullopt;
}

} // namespace lock_holders
