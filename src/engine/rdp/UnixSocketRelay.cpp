/*
 * Relays connections made to a Unix socket in a private folder to an upstream that the connector
 * supplies. start makes the folder private, binds and listens, and starts the accept thread. That
 * thread admits only peers of this effective uid and gives each one a pump thread, which copies
 * bytes both ways until one side ends. stop writes one byte to a wake pipe that no thread reads,
 * so it stays readable and wakes every poll. It then joins the accept thread, then the pumps, and
 * removes the socket file.
 */
#include "engine/rdp/UnixSocketRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/rdp/RdpLog.h"

namespace rdp {
namespace {

constexpr size_t kCopyChunk = 64 * 1024;

bool writeAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        // MSG_NOSIGNAL makes a closed peer an error return instead of SIGPIPE. A send of zero
        // bytes also fails the write, so the loop cannot spin.
        const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool peerIsThisUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    // The peer's uid as the kernel reports it must equal this process's effective uid.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

} // namespace

bool ensurePrivateFolder(const std::string& folder) {
    if (folder.empty() || folder[0] != '/')
        return false;
    // Create each missing component; only the components we create get our
    // mode, existing parents are left as they are.
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        // Stops at each slash and at the end: "/a/b" makes "/a", then "/a/b". The root itself is
        // never made.
        if (pos != folder.size() && folder[pos] != '/')
            continue;
        const std::string part = folder.substr(0, pos);
        // EEXIST is accepted for parents and for the folder itself; the checks below settle
        // whether an existing folder is usable.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    // lstat, so a link in the folder's place fails the directory check.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

UnixSocketRelay::UnixSocketRelay(RdpClientObject* record, UpstreamConnector connector)
    : record_(record), connector_(std::move(connector)) {}

UnixSocketRelay::~UnixSocketRelay() { stop(); }

bool UnixSocketRelay::start(const std::string& folder, const std::string& name) {
    if (!ensurePrivateFolder(folder)) {
        WLog_ERR(RDP_CLIENT_TAG, "relay folder %s cannot be made private", folder.c_str());
        return false;
    }
    const std::string path = folder + "/" + name;
    sockaddr_un addr{};
    // The >= leaves room for the closing NUL, which the memcpy below copies too.
    if (path.size() >= sizeof(addr.sun_path)) {
        WLog_ERR(RDP_CLIENT_TAG, "relay socket path too long: %s", path.c_str());
        return false;
    }
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0)
        return false;
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(listenFd_, 8) != 0) {
        WLog_ERR(RDP_CLIENT_TAG, "relay socket %s: %s", path.c_str(), std::strerror(errno));
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    path_ = path;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void UnixSocketRelay::acceptLoop() {
    pthread_setname_np(pthread_self(), "rdp-relay");
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        // A wake byte or stopped_ ends the loop before a pending connection is taken.
        if (n < 0 || (fds[1].revents & POLLIN) || stopped_)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int local = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (local < 0)
            continue;
        if (!peerIsThisUser(local)) {
            WLog_ERR(RDP_CLIENT_TAG, "relay %s: refused a peer of another user", path_.c_str());
            ::close(local);
            continue;
        }
        ++accepted_;
        std::lock_guard<std::mutex> lock(pumpsMutex_);
        // Checked again under pumpsMutex_, so no pump is added once stop may be collecting them.
        if (stopped_) {
            ::close(local);
            return;
        }
        pumps_.emplace_back([this, local] { pump(local); });
    }
}

void UnixSocketRelay::pump(int local) {
    pthread_setname_np(pthread_self(), "rdp-relay");
    // Without a connector or an upstream, the connection is closed at once.
    const int upstream = connector_ ? connector_(UpstreamRequest{record_, wakePipe_[0]}) : -1;
    if (upstream < 0) {
        ::close(local);
        return;
    }
    std::string buffer(kCopyChunk, '\0');
    for (bool open = true; open;) {
        pollfd fds[3] = {{local, POLLIN, 0}, {upstream, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        const int n = ::poll(fds, 3, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (fds[2].revents & POLLIN))
            break;
        for (int i = 0; i < 2 && open; ++i) {
            // POLLHUP and POLLERR count as ready: recv then returns 0 or an error, which ends the
            // relay.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
            // An interrupted recv skips that socket this round; the next poll reports it again.
            if (got < 0 && errno == EINTR)
                continue;
            // Each ready socket is read at most once per poll, up to 64 KiB, and written whole to
            // the other side.
            open = got > 0 && writeAll(fds[1 - i].fd, buffer.data(), static_cast<size_t>(got));
        }
    }
    ::shutdown(local, SHUT_RDWR);
    ::shutdown(upstream, SHUT_RDWR);
    ::close(local);
    ::close(upstream);
}

void UnixSocketRelay::stop() {
    // Only the first call does the work, so the destructor after an explicit stop does nothing.
    if (stopped_.exchange(true))
        return;
    if (wakePipe_[1] >= 0) {
        const char byte = 1;
        (void)!::write(wakePipe_[1], &byte, 1);
    }
    // The accept thread is joined first so that no pump is added after the swap; the pumps are
    // joined outside the lock.
    if (acceptThread_.joinable())
        acceptThread_.join();
    std::vector<std::thread> pumps;
    {
        std::lock_guard<std::mutex> lock(pumpsMutex_);
        pumps.swap(pumps_);
    }
    for (auto& t : pumps)
        t.join();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
    if (!path_.empty())
        ::unlink(path_.c_str());
    for (int& fd : wakePipe_) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace rdp
