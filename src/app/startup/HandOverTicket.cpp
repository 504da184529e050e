#include "app/startup/HandOverTicket.h"

#include "app/files/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The folder, when it is a folder of this user in which no other user may
// make or replace a file; invalid otherwise.
UniqueFd openOwnFolder(const std::string& folder)
{
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat facts {};
    if (!fd.valid() || ::fstat(fd.get(), &facts) != 0 || facts.st_uid != ::geteuid() ||
        (facts.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return UniqueFd();
    }
    return fd;
}

std::chrono::system_clock::time_point modifiedAt(const struct stat& facts)
{
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(facts.st_mtim.tv_sec) + std::chrono::nanoseconds(facts.st_mtim.tv_nsec)));
}

} // namespace

std::string HandOverTicket::fileName(uint16_t clientPort)
{
    return kNamePrefix + std::to_string(clientPort);
}

HandOverTicket::HandOverTicket(const std::string& folder, uint16_t clientPort)
    : folder(folder), name(fileName(clientPort))
{
    const UniqueFd folderFd = openOwnFolder(folder);
    if (!folderFd.valid()) {
        return;
    }
    for (int attempt = 0; attempt < 2 && !isMade; ++attempt) {
        const UniqueFd file(::openat(folderFd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                     S_IRUSR | S_IWUSR));
        isMade = file.valid();
        // Left by a start of ours that ended before removing it (only we
        // write here), for a port we now hold: made again, so that its time
        // is now.
        if (!isMade && errno == EEXIST) {
            ::unlinkat(folderFd.get(), name.c_str(), 0);
        }
    }
}

HandOverTicket::~HandOverTicket()
{
    if (!isMade) {
        return;
    }
    const UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.valid()) {
        ::unlinkat(folderFd.get(), name.c_str(), 0);
    }
}

bool HandOverTicket::redeem(const std::string& folder, uint16_t clientPort, std::chrono::system_clock::time_point now)
{
    const UniqueFd folderFd = openOwnFolder(folder);
    if (!folderFd.valid()) {
        return false;
    }
    const std::string name = fileName(clientPort);
    struct stat facts {};
    if (::fstatat(folderFd.get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    ::unlinkat(folderFd.get(), name.c_str(), 0);
    const auto age = now - modifiedAt(facts);
    return S_ISREG(facts.st_mode) && facts.st_uid == ::geteuid() && age < kLifetime && age > -kLifetime;
}
