#include "app/startup/HandOverTicket.h"

#include "app/startup/StartFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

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
    for (int attempt = 0; attempt < 2 && !file.valid(); ++attempt) {
        file.reset(::openat(folder.get(), name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            S_IRUSR | S_IWUSR));
        // Left by a start of ours that ended before removing it (only we
        // write here), for a port we now hold: made again, so that its time
        // is now and its lock ours.
        if (!file.valid() && errno == EEXIST) {
            ::unlinkat(folder.get(), name.c_str(), 0);
        }
    }
    // Locked before the connection is made: the service looks only once it
    // has accepted it.
    if (file.valid() && ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        ::unlinkat(folder.get(), name.c_str(), 0);
        file.reset();
    }
}

HandOverTicket::~HandOverTicket()
{
    if (!file.valid()) {
        return;
    }
    // Only our own file: the service may have removed it already.
    struct stat mine {};
    struct stat there {};
    if (::fstat(file.get(), &mine) == 0 && ::fstatat(folder.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == there.st_dev && mine.st_ino == there.st_ino) {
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
