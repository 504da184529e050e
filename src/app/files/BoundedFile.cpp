/*
 * Reads a file into memory under a hard byte cap. A regular file whose stat size is over the cap
 * is refused unread. Otherwise a buffer one byte longer than the cap is filled, and filling it
 * completely marks the file as too large.
 */
#include "app/files/BoundedFile.h"

#include "app/files/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace bounded_file {

Contents read(const std::string& path, std::size_t maxBytes)
{
    Contents contents;
    // Non-blocking: a pipe planted in place of the file must not hold the start.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) {
        return contents;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return contents;
    }
    if (S_ISREG(info.st_mode) && static_cast<unsigned long long>(info.st_size) > maxBytes) {
        contents.status = Status::TooLarge;
        return contents;
    }
    // The extra byte tells a fit from an overrun. A file of exactly maxBytes leaves used at
    // maxBytes, while a file that grew after fstat, or a pipe with more data, fills the last byte.
    std::string bytes(maxBytes + 1, '\0');
    std::size_t used = 0;
    while (used < bytes.size()) {
        const ssize_t n = ::read(file.get(), &bytes[used], bytes.size() - used);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // On the non-blocking descriptor, EAGAIN means nothing more is ready, so it ends the read
        // like end of file. Any other error leaves the status at Missing.
        if (n < 0 && errno != EAGAIN) {
            return contents;
        }
        if (n <= 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    if (used > maxBytes) {
        contents.status = Status::TooLarge;
        return contents;
    }
    bytes.resize(used);
    contents.status = Status::Read;
    contents.bytes = std::move(bytes);
    return contents;
}

} // namespace bounded_file
