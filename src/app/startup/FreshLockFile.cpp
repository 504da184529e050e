/*
 * Names fresh lock files as prefix, pid, dash, sixteen random hex digits and suffix, and removes
 * such files left by processes that have ended: makerOf() reads the pid back from a name,
 * accepting shorter digit runs too, and clearLeftovers() unlinks only the effective user's regular
 * files whose pid no longer exists.
 */
#include "app/startup/FreshLockFile.h"

#include "app/files/FolderEntries.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>

namespace fresh_lock_file {

namespace {

constexpr char kPrefix[] = ".startlock.";
constexpr char kSuffix[] = ".new";
constexpr std::size_t kRandomDigits = 16;

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool processGone(pid_t pid)
{
    // Only ESRCH counts as gone: EPERM means a process of another user holds that pid, so its file
    // is kept.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

std::string nameFor(pid_t pid)
{
    uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // No entropy to be had: a name still unlikely to be guessed ahead.
        random = static_cast<uint64_t>(::clock()) ^ (reinterpret_cast<uintptr_t>(&random) << 16);
    }
    char digits[kRandomDigits + 1];
    // Zero-padded to sixteen lowercase hex digits: pid 4242 with random 255 gives
    // ".startlock.4242-00000000000000ff.new".
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
    return kPrefix + std::to_string(pid) + "-" + digits + kSuffix;
}

namespace {

// The process id in a name of that shape (also of the versions before, which
// counted where the random part is); none for any other name.
std::optional<pid_t> makerOf(const std::string& name)
{
    const std::string prefix = kPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0 || !endsWith(name, kSuffix)) {
        return std::nullopt;
    }
    // The text between prefix and suffix, e.g. "4242-00ff" for ".startlock.4242-00ff.new".
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - (sizeof kSuffix - 1));
    const std::size_t dash = middle.find('-');
    // The versions before counted where the random part is now.
    const std::size_t digits = dash == std::string::npos ? 0 : middle.size() - dash - 1;
    // At most nine pid digits keep the number within pid_t; one to sixteen hex digits must follow
    // the dash.
    if (dash == std::string::npos || dash == 0 || dash > 9 || digits == 0 || digits > kRandomDigits) {
        return std::nullopt;
    }
    long pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (middle[i] < '0' || middle[i] > '9') {
            return std::nullopt;
        }
        pid = pid * 10 + (middle[i] - '0');
    }
    for (std::size_t i = dash + 1; i < middle.size(); ++i) {
        if (!isHex(middle[i])) {
            return std::nullopt;
        }
    }
    // Rejects "0" and "00": kill() with pid 0 addresses the caller's process group, not one
    // process.
    if (pid <= 0) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

} // namespace

void clearLeftovers(int folder)
{
    folder_entries::forEachName(folder, [folder](const char* name) {
        const std::optional<pid_t> maker = makerOf(name);
        struct stat facts {};
        // Checks the entry itself, never a link's target, so a symlink of that shape is left
        // alone.
        if (!maker || ::fstatat(folder, name, &facts, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(facts.st_mode) ||
            facts.st_uid != ::geteuid() || !processGone(*maker)) {
            return;
        }
        ::unlinkat(folder, name, 0);
    });
}

} // namespace fresh_lock_file
