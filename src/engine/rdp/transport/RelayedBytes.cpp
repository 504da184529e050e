/*
 * Non-blocking reads move bytes between FreeRDP's socket and the upstream in chunks of up to 64
 * KiB. Writes to the upstream block until done, while writes to FreeRDP never block and leave the
 * rest in pending. True means the pair is still open, even when a step moved nothing; false means
 * a side closed or a call failed.
 */
#include "engine/rdp/transport/RelayedBytes.h"

#include <sys/socket.h>

#include <cerrno>

namespace rdp {
namespace {

constexpr size_t kChunk = 64 * 1024;

bool sendAll(int fd, const char* data, size_t len)
{
    while (len > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool moveToUpstream(int local, int upstream, std::string& buffer)
{
    buffer.resize(kChunk);
    for (;;) {
        // The loop drains everything FreeRDP has written; EAGAIN ends it with true.
        const ssize_t got = ::recv(local, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (got == 0 || !sendAll(upstream, buffer.data(), static_cast<size_t>(got))) {
            return false;
        }
    }
}

bool flushToLocal(int local, std::string* pending)
{
    while (!pending->empty()) {
        const ssize_t n = ::send(local, pending->data(), pending->size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        // After a partial send, only the unsent tail stays. For example, 40000 of 65536 bytes sent
        // leaves 25536.
        pending->erase(0, static_cast<size_t>(n));
    }
    return true;
}

bool moveToLocal(int upstream, int local, std::string& buffer, std::string* pending)
{
    buffer.resize(kChunk);
    // Upstream is read only while nothing is pending, so a partial flush ends the loop with true
    // and no second chunk is read.
    while (pending->empty()) {
        const ssize_t got = ::recv(upstream, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (got == 0) {
            return false;
        }
        pending->assign(buffer.data(), static_cast<size_t>(got));
        if (!flushToLocal(local, pending)) {
            return false;
        }
    }
    return true;
}

} // namespace rdp
