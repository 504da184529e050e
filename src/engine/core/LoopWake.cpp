/*
 * Lets another thread wake a record's agent or cloud loop through an eventfd. Each LoopWakeScope
 * creates the descriptor and publishes it in GWakeFd under GWakeLock. ringLoop writes to whatever
 * descriptor is published under the same lock. waitSocketOrRing polls the socket together with the
 * descriptor and drains the descriptor after a ring.
 */
#include "engine/core/LoopWake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

namespace {

int& published(RdpClientObject* record, RecordLoop loop)
{
    return record->GWakeFd[static_cast<int>(loop)];
}

void consumeRing(int fd)
{
    // One read returns the eventfd counter and resets it to zero, so several rings before a wait
    // wake the loop only once. The descriptor is non-blocking, so an empty counter gives EAGAIN
    // and does not block.
    uint64_t count;
    while (::read(fd, &count, sizeof(count)) < 0 && errno == EINTR) {
    }
}

} // namespace

LoopWakeScope::LoopWakeScope(RdpClientObject* record, RecordLoop loop)
    : record_(record), loop_(loop), fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    std::lock_guard<std::mutex> lock(record_->GWakeLock);
    published(record_, loop_) = fd_;
}

LoopWakeScope::~LoopWakeScope()
{
    {
        std::lock_guard<std::mutex> lock(record_->GWakeLock);
        // The slot is cleared only if it still holds this scope's descriptor, because a newer
        // scope for the same loop may already have published its own.
        if (published(record_, loop_) == fd_) {
            published(record_, loop_) = -1;
        }
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void ringLoop(RdpClientObject* record, RecordLoop loop)
{
    std::lock_guard<std::mutex> lock(record->GWakeLock);
    const int fd = published(record, loop);
    if (fd < 0) {
        return;
    }
    const uint64_t one = 1;
    // Non-blocking: a counter that is already rung stays rung.
    while (::write(fd, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

void ringAllLoops(RdpClientObject* record)
{
    ringLoop(record, RecordLoop::Agent);
    ringLoop(record, RecordLoop::Cloud);
}

WakeWait waitSocketOrRing(int socket, const LoopWakeScope& wake, int timeoutMs)
{
    // poll ignores entries with a negative descriptor, which is how a socket of -1, or a wake
    // descriptor of -1, drops out of the wait.
    struct pollfd fds[2] = {{socket, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    const int n = ::poll(fds, 2, timeoutMs);
    if (n < 0) {
        return errno == EINTR || errno == EAGAIN || errno == EINPROGRESS ? WAKE_TIMEOUT : WAKE_FAILED;
    }
    if (n == 0) {
        return WAKE_TIMEOUT;
    }
    const bool rung = (fds[1].revents & POLLIN) != 0;
    if (rung) {
        consumeRing(wake.fd());
    }
    // POLLNVAL means the socket number is not open.
    if (fds[0].revents & POLLNVAL) {
        return WAKE_SOCKET_GONE;
    }
    // Any other event, including POLLHUP or POLLERR, counts as readable, so the caller's read sees
    // the error.
    if (fds[0].revents) {
        return WAKE_READABLE;
    }
    return rung ? WAKE_RUNG : WAKE_TIMEOUT;
}
