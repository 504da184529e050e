#include "app/startup/HandOverTicket.h"

#include "app/files/FolderEntries.h"
#include "app/startup/StartFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Tries at making the ticket: a ticket left for our port, and a start that
// clears leftovers taking ours for one, each cost one.
constexpr int kMakeAttempts = 4;

std::chrono::system_clock::time_point modifiedAt(const struct stat& facts)
{
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(facts.st_mtim.tv_sec) + std::chrono::nanoseconds(facts.st_mtim.tv_nsec)));
}

// The maker's exclusive lock is still held: a shared one cannot be had. A
// shared try, so that two copies of ours looking at one ticket at once never
// take each other's try for the maker's hold.
bool heldByItsMaker(int fd)
{
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        return false;
    }
    return errno == EWOULDBLOCK;
}

// The name is a ticket's: the prefix and a port's decimal digits.
bool isTicketName(const char* name)
{
    const std::size_t prefix = std::strlen(HandOverTicket::kNamePrefix);
    if (std::strncmp(name, HandOverTicket::kNamePrefix, prefix) != 0) {
        return false;
    }
    const char* digits = name + prefix;
    const std::size_t count = std::strlen(digits);
    if (count == 0 || count > 5 || (digits[0] == '0' && count > 1)) {
        return false;
    }
    long port = 0;
    for (const char* c = digits; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        port = port * 10 + (*c - '0');
    }
    return port <= 65535;
}

// The open file is the one the folder names: not removed or replaced since.
bool namedAtPlace(int folder, const char* name, int fd)
{
    struct stat opened {};
    struct stat there {};
    return ::fstat(fd, &opened) == 0 && ::fstatat(folder, name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == there.st_dev && opened.st_ino == there.st_ino;
}

// Removes the tickets of starts that are gone: regular files of ours with a
// ticket's name whose lock no one holds. The try is a shared one, as
// redeem()'s: held while the file is removed, it is never taken for a
// maker's hold by a running copy looking at the same ticket, and a maker
// that wants its lock just then misses it and makes its ticket again.
void clearLeftovers(int folder)
{
    folder_entries::forEachName(folder, [folder](const char* name) {
        if (!isTicketName(name)) {
            return;
        }
        // Non-blocking: a FIFO at its place must not hold the start.
        const UniqueFd ticket(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat facts {};
        if (!ticket.valid() || ::fstat(ticket.get(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
            facts.st_uid != ::geteuid() || ::flock(ticket.get(), LOCK_SH | LOCK_NB) != 0 ||
            !namedAtPlace(folder, name, ticket.get())) {
            return;
        }
        ::unlinkat(folder, name, 0);
    });
}

} // namespace

std::string HandOverTicket::fileName(uint16_t clientPort)
{
    return kNamePrefix + std::to_string(clientPort);
}

HandOverTicket::HandOverTicket(const std::string& dataFolder, uint16_t clientPort)
    : folder(start_folder::open(dataFolder, start_folder::Use::Make)), name(fileName(clientPort))
{
    if (!folder.valid()) {
        return;
    }
    clearLeftovers(folder.get());
    for (int attempt = 0; attempt < kMakeAttempts && !file.valid(); ++attempt) {
        UniqueFd made(::openat(folder.get(), name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               S_IRUSR | S_IWUSR));
        if (!made.valid()) {
            // Left by a start of ours that ended before removing it (only we
            // write here), for a port we now hold: made again, so that its
            // time is now and its lock ours.
            if (errno == EEXIST) {
                ::unlinkat(folder.get(), name.c_str(), 0);
            }
            continue;
        }
        // Locked before the connection is made: the service looks only once
        // it has accepted it. Another start clearing leftovers may have come
        // to the file before the lock (it holds it, or has removed it): made
        // again.
        if (::flock(made.get(), LOCK_EX | LOCK_NB) != 0) {
            ::unlinkat(folder.get(), name.c_str(), 0);
            continue;
        }
        if (namedAtPlace(folder.get(), name.c_str(), made.get())) {
            file = std::move(made);
        }
    }
}

HandOverTicket::~HandOverTicket()
{
    if (!file.valid()) {
        return;
    }
    // Only our own file: the service may have removed it already.
    if (namedAtPlace(folder.get(), name.c_str(), file.get())) {
        ::unlinkat(folder.get(), name.c_str(), 0);
    }
}

bool HandOverTicket::redeem(const std::string& dataFolder, uint16_t clientPort,
                            std::chrono::system_clock::time_point now)
{
    const UniqueFd folder = start_folder::open(dataFolder, start_folder::Use::Find);
    if (!folder.valid()) {
        return false;
    }
    const std::string name = fileName(clientPort);
    // Non-blocking: a FIFO at its place must not hold the service.
    const UniqueFd ticket(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat facts {};
    if (!ticket.valid() || ::fstat(ticket.get(), &facts) != 0) {
        // A link or some other thing nothing opens is no ticket either.
        if (errno != ENOENT) {
            ::unlinkat(folder.get(), name.c_str(), 0);
        }
        return false;
    }
    ::unlinkat(folder.get(), name.c_str(), 0);
    const auto age = now - modifiedAt(facts);
    return S_ISREG(facts.st_mode) && facts.st_uid == ::geteuid() && age < kLifetime && age > -kLifetime &&
           heldByItsMaker(ticket.get());
}
