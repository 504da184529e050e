/*
 * Listens on a Unix socket for FreeRDP's connections and relays each one to its own fresh upstream
 * socket. start binds the socket and starts acceptLoop, which admits only peers of the same user
 * and gives each connection a Copy in copies_ and a thread running run. run asks the connector for
 * an upstream, then polls both sockets, the shared wake pipe and the copy's eventfd. It copies
 * bytes until a side closes, stop writes the wake pipe, or adopt fires the eventfd to take the
 * live pair over. The live, handedOver and finished flags change only under mutex_, and forget
 * removes a copy from the list before closing its descriptors.
 */
#include "engine/rdp/transport/UnixSocketRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/rdp/PrivateFolder.h"
#include "engine/rdp/RdpLog.h"
#include "engine/rdp/transport/RelaySocketFolder.h"
#include "engine/rdp/transport/RelayedBytes.h"

namespace rdp {
namespace {

// True only when getsockopt succeeds and the peer's uid equals this process's effective uid; a
// failed query counts as another user, so the connection is refused.
bool peerIsThisUser(int fd)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

} // namespace

// One relayed connection while its copy thread runs.
struct UnixSocketRelay::Copy {
    int local = -1;
    int upstream = -1;
    int adoptEvent = -1; // readable when the client thread wants the pair
    bool live = false;   // upstream connected, bytes flowing
    // Set by run under the lock once the eventfd fired; from then stop leaves closing the pair to
    // release.
    bool handedOver = false;
    bool finished = false; // the copy thread has ended on its own
    // Bytes read from upstream that FreeRDP's socket has not yet taken; while it is non-empty, run
    // stops reading upstream and waits for POLLOUT on local.
    std::string pendingToLocal;
    std::thread thread;
};

UnixSocketRelay::UnixSocketRelay(RdpClientObject* record, UpstreamConnector connector)
    : record_(record), connector_(std::move(connector))
{}

UnixSocketRelay::~UnixSocketRelay()
{
    stop();
}

bool UnixSocketRelay::start(const std::string& folder, const std::string& name)
{
    // A folder held by its descriptor is checked there: a path through
    // /proc/self/fd is a link that ensurePrivateFolder rightly refuses.
    if (!RelaySocketFolder::isHeldPrivateFolder(folder) && !ensurePrivateFolder(folder)) {
        WLog_ERR(RDP_CLIENT_TAG, "relay folder %s cannot be made private", folder.c_str());
        return false;
    }
    const std::string path = folder + "/" + name;
    sockaddr_un addr{};
    // sun_path needs room for the terminating NUL as well, so a path exactly sizeof(sun_path) long
    // is refused.
    if (path.size() >= sizeof(addr.sun_path)) {
        WLog_ERR(RDP_CLIENT_TAG, "relay socket path too long: %s", path.c_str());
        return false;
    }
    // Its read end is what stop writes to end the accept loop and every copy thread, and what each
    // connector gets as cancelFd.
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        return false;
    }
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        return false;
    }
    addr.sun_family = AF_UNIX;
    // The NUL is copied too; the unlink that follows removes a stale file at the path, on which
    // bind would fail.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(listenFd_, 8) != 0) {
        WLog_ERR(RDP_CLIENT_TAG, "relay socket %s: %s", path.c_str(), std::strerror(errno));
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    // Set only after bind and listen succeed, so after a failed start path() stays empty and stop
    // unlinks nothing.
    path_ = path;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void UnixSocketRelay::acceptLoop()
{
    pthread_setname_np(pthread_self(), "rdp-relay");
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The wake byte, a poll failure or stopped_ ends the loop; stop joins this thread before
        // it takes its snapshot of the copies.
        if (n < 0 || (fds[1].revents & POLLIN) || stopped_) {
            return;
        }
        if (!(fds[0].revents & POLLIN)) {
            continue;
        }
        const int local = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (local < 0) {
            continue;
        }
        if (!peerIsThisUser(local)) {
            WLog_ERR(RDP_CLIENT_TAG, "relay %s: refused a peer of another user", path_.c_str());
            ::close(local);
            continue;
        }
        ++accepted_;
        reapFinished(); // connections FreeRDP has given up on
        auto copy = std::make_shared<Copy>();
        copy->local = local;
        // A separate eventfd per connection lets adopt stop exactly this copy's thread and leave
        // the others running.
        copy->adoptEvent = ::eventfd(0, EFD_CLOEXEC);
        std::lock_guard<std::mutex> lock(mutex_);
        // When stop has begun or no eventfd could be made, this connection is closed and the
        // accept loop returns.
        if (stopped_ || copy->adoptEvent < 0) {
            ::close(local);
            if (copy->adoptEvent >= 0) {
                ::close(copy->adoptEvent);
            }
            return;
        }
        copies_.push_back(copy);
        // The lambda holds its own shared_ptr, so the Copy outlives its removal from copies_ for
        // as long as the thread runs.
        copy->thread = std::thread([this, copy] { run(copy); });
    }
}

void UnixSocketRelay::run(const std::shared_ptr<Copy>& copy)
{
    pthread_setname_np(pthread_self(), "rdp-relay");
    // The connector may block while it connects and can watch the wake pipe to give up; with no
    // connector there is no upstream, and the loop below never runs.
    const int upstream = connector_ ? connector_(UpstreamRequest{record_, wakePipe_[0]}) : -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        copy->upstream = upstream;
        // live is never set once stop has begun, so adopt cannot pick a connection that is being
        // torn down.
        copy->live = upstream >= 0 && !stopped_;
    }
    bool open = upstream >= 0;
    std::string buffer;
    while (open) {
        // While bytes for FreeRDP wait, wait for room on its side instead of
        // reading more from the upstream; FreeRDP's own writes keep flowing.
        const bool waiting = !copy->pendingToLocal.empty();
        pollfd fds[4] = {{copy->local, static_cast<short>(POLLIN | (waiting ? POLLOUT : 0)), 0},
                         {upstream, static_cast<short>(waiting ? 0 : POLLIN), 0},
                         {wakePipe_[0], POLLIN, 0},
                         {copy->adoptEvent, POLLIN, 0}};
        const int n = ::poll(fds, 4, -1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Nothing here reads the wake pipe, so the byte stop writes stays pending and ends every
        // copy thread's poll.
        if (n < 0 || (fds[2].revents & POLLIN)) {
            break;
        }
        if (fds[3].revents & POLLIN) {
            // The client thread takes over; the sockets stay open.
            std::lock_guard<std::mutex> lock(mutex_);
            copy->handedOver = true;
            handedOver_.notify_all();
            // Returns without shutdown and without setting finished, so reapFinished never closes
            // an adopted pair.
            return;
        }
        if (fds[0].revents & POLLOUT) {
            open = flushToLocal(copy->local, &copy->pendingToLocal);
        }
        if (open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            open = moveToUpstream(copy->local, upstream, buffer);
        }
        if (open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            open = moveToLocal(upstream, copy->local, buffer, &copy->pendingToLocal);
        }
    }
    ::shutdown(copy->local, SHUT_RDWR);
    if (upstream >= 0) {
        ::shutdown(upstream, SHUT_RDWR);
    }
    // finished lets the next accept reap this copy; the notify wakes an adopt waiting on it, which
    // then sees live false and returns false.
    std::lock_guard<std::mutex> lock(mutex_);
    copy->live = false;
    copy->finished = true;
    handedOver_.notify_all();
}

void UnixSocketRelay::reapFinished()
{
    std::list<std::shared_ptr<Copy>> done;
    {
        // Finished copies are gathered under the lock, but forget runs outside it because it takes
        // the lock itself and joins the thread.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& copy : copies_) {
            if (copy->finished) {
                done.push_back(copy);
            }
        }
    }
    for (const auto& copy : done) {
        forget(copy->local);
    }
}

bool UnixSocketRelay::adopt(AdoptedPair* pair)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Walks from the back, so the most recently accepted live connection is the one taken.
    for (auto it = copies_.rbegin(); it != copies_.rend(); ++it) {
        std::shared_ptr<Copy> copy = *it;
        if (!copy->live || copy->handedOver) {
            continue;
        }
        // Writing 1 makes the eventfd readable in that copy's poll, and run then sets handedOver
        // and returns.
        const uint64_t one = 1;
        (void)!::write(copy->adoptEvent, &one, sizeof(one));
        // wait releases mutex_ while it blocks, which run needs in order to set either flag.
        handedOver_.wait(lock, [&] { return copy->handedOver || !copy->live; });
        if (!copy->handedOver) {
            return false;
        }
        pair->local = copy->local;
        pair->upstream = copy->upstream;
        // The swap leaves the copy's buffer empty; the copy itself stays in copies_ until release.
        pair->pendingToLocal.swap(copy->pendingToLocal);
        return true;
    }
    return false;
}

void UnixSocketRelay::release(const AdoptedPair& pair)
{
    forget(pair.local);
}

// Drops the copy that owns fd (its thread has ended or handed over) and
// closes its sockets; forgotten under the lock before closing, so stop()
// never shuts down a descriptor number that already belongs to another.
void UnixSocketRelay::forget(int fd)
{
    std::shared_ptr<Copy> copy;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = copies_.begin(); it != copies_.end(); ++it) {
            if ((*it)->local == fd) {
                copy = *it;
                copies_.erase(it);
                break;
            }
        }
    }
    if (!copy) {
        return;
    }
    // Joined before the close, so the copy thread has stopped using these descriptors.
    if (copy->thread.joinable()) {
        copy->thread.join();
    }
    ::close(copy->local);
    if (copy->upstream >= 0) {
        ::close(copy->upstream);
    }
    ::close(copy->adoptEvent);
}

void UnixSocketRelay::stop()
{
    // Only the first call does the work, so the destructor's call after an explicit stop returns
    // here.
    if (stopped_.exchange(true)) {
        return;
    }
    if (wakePipe_[1] >= 0) {
        const char byte = 1;
        (void)!::write(wakePipe_[1], &byte, 1);
    }
    // Joined before the snapshot below, so no copy can be added after it is taken.
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    std::list<std::shared_ptr<Copy>> copies;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Adopted pairs too: the client thread's reads then end at once.
        for (const auto& copy : copies_) {
            ::shutdown(copy->local, SHUT_RDWR);
            if (copy->upstream >= 0) {
                ::shutdown(copy->upstream, SHUT_RDWR);
            }
        }
        copies = copies_;
    }
    for (const auto& copy : copies) {
        if (copy->thread.joinable()) {
            copy->thread.join();
        }
    }
    // An adopted pair is closed by its owner (release); the rest here.
    for (const auto& copy : copies) {
        // A handed-over copy stays listed so that release can close it.
        if (!copy->handedOver) {
            forget(copy->local);
        }
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
    }
    listenFd_ = -1;
    // Unlinks the socket file only when start got as far as binding it.
    if (!path_.empty()) {
        ::unlink(path_.c_str());
    }
    // Closed last, after every thread that polls the pipe has been joined.
    for (int& fd : wakePipe_) {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
}

} // namespace rdp
