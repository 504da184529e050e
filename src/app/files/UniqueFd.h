// Owns one file descriptor and closes it on every path out of its scope.
// Not copyable; moving or release() hands the descriptor on. No thread rule of its
// own: it is used by one thread at a time, like the descriptor.
#pragma once

#include <unistd.h>

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd(fd) {}
    ~UniqueFd()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    // Closes the descriptor held and holds the one given.
    void reset(int replacement = -1)
    {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = replacement;
    }
    // The descriptor, no longer closed here.
    int release()
    {
        const int kept = fd;
        fd = -1;
        return kept;
    }

private:
    int fd;
};
