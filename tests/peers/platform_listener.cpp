/*
 * PeerConnection wraps one accepted socket, reading and writing whole byte runs and logging every
 * byte it reads. PlatformListener binds and listens, then reads back the port actually bound. It
 * starts an accept thread that polls every 50 ms so it can see stop_. Each accepted socket gets a
 * worker thread that runs the handler, closes the connection and appends its logged bytes to
 * received_ under mutex_, waking waitForFinished. The destructor stops and joins the accept thread
 * before joining workers, so no worker is added while they are joined.
 */
#include "peers/platform_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace peers {
namespace {

bool waitReadable(int fd, int timeoutMs)
{
    struct pollfd p = {fd, POLLIN, 0};
    // A timeout returns 0 and an error returns -1. Both count as not readable, which ends a read
    // loop.
    return poll(&p, 1, timeoutMs) > 0;
}

} // namespace

PeerConnection::~PeerConnection()
{
    close();
}

Bytes PeerConnection::readRaw(size_t n, int timeoutMs)
{
    Bytes out;
    // The timeout applies to each wait, not the whole read, so a slow trickle can take longer than
    // timeoutMs in total.
    while (out.size() < n && fd_ >= 0 && waitReadable(fd_, timeoutMs)) {
        uint8_t buf[4096];
        // Capping at the bytes still wanted keeps the next frame's bytes in the socket.
        const size_t want = std::min(sizeof(buf), n - out.size());
        const ssize_t got = recv(fd_, buf, want, 0);
        // Zero means the client closed and a negative value is an error; either way the bytes read
        // so far are returned.
        if (got <= 0) {
            break;
        }
        out.insert(out.end(), buf, buf + got);
    }
    // Partial reads are logged too, so received() shows everything that arrived, even a cut frame.
    received_.insert(received_.end(), out.begin(), out.end());
    return out;
}

bool PeerConnection::readFrame(Bytes& body, int timeoutMs)
{
    const Bytes header = readRaw(4, timeoutMs);
    if (header.size() != 4) {
        return false;
    }
    // The header is the little-endian u32 body length.
    const uint32_t n = PeerDecoder(header).u32();
    body = readRaw(n, timeoutMs);
    return body.size() == n;
}

bool PeerConnection::send(const Bytes& bytes)
{
    size_t done = 0;
    while (done < bytes.size() && fd_ >= 0) {
        // MSG_NOSIGNAL makes a write to a closed client return an error instead of raising
        // SIGPIPE, which would end the test process.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return done == bytes.size();
}

bool PeerConnection::sendSlowly(const Bytes& bytes, int gapMs)
{
    for (uint8_t b : bytes) {
        // The sleep comes before each byte, including the first, so n bytes take at least n times
        // gapMs.
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        if (!send(Bytes{b})) {
            return false;
        }
    }
    return true;
}

void PeerConnection::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        // Setting -1 makes a second close() do nothing and ends the read and send loops.
        fd_ = -1;
    }
}

PlatformListener::PlatformListener(Handler handler, const char* address, uint16_t port) : handler_(std::move(handler))
{
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd_ < 0) {
        throw std::runtime_error("socket");
    }
    const int one = 1;
    // SO_REUSEADDR lets the address be bound again while earlier sockets on it linger in
    // TIME_WAIT.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, address, &addr.sin_addr) != 1) {
        throw std::runtime_error("address");
    }
    socklen_t len = sizeof(addr);
    // getsockname after bind reads back the port the kernel chose when `port` is 0.
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listenFd_, 16) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("listen");
    }
    port_ = ntohs(addr.sin_port);
    // The thread starts last, after listenFd_ and port_ are set, since acceptLoop uses listenFd_.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

PlatformListener::~PlatformListener()
{
    stop_ = true;
    // acceptLoop checks stop_ at least every 50 ms, so this join waits at most about that long
    // plus one accept.
    acceptThread_.join();
    ::close(listenFd_);
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Workers take mutex_ to record their bytes, so they are joined outside the lock; joining
        // while holding it would deadlock.
        workers.swap(workers_);
    }
    for (std::thread& t : workers) {
        t.join();
    }
}

void PlatformListener::acceptLoop()
{
    while (!stop_) {
        if (!waitReadable(listenFd_, 50)) {
            continue;
        }
        const int fd = accept(listenFd_, nullptr, nullptr);
        if (fd < 0) {
            continue;
        }
        // As the real platform: a frame goes out when it is written, not
        // when the previous one was acknowledged.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        std::lock_guard<std::mutex> lock(mutex_);
        workers_.emplace_back([this, fd] {
            Bytes arrived;
            {
                // This scope ends before the result is recorded, so the socket is already closed
                // when a waiter wakes.
                PeerConnection c(fd);
                try {
                    handler_(c);
                } catch (const std::exception&) {
                    // A script that ran past a short frame just ends the connection.
                }
                arrived = c.received();
            }
            std::lock_guard<std::mutex> guard(mutex_);
            // Results are appended in order of finishing, not of accepting.
            received_.push_back(std::move(arrived));
            finishedCv_.notify_all();
        });
    }
}

bool PlatformListener::waitForFinished(int n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The count covers every connection finished since construction, not since this call; false
    // means the timeout passed first.
    return finishedCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return static_cast<int>(received_.size()) >= n; });
}

std::vector<Bytes> PlatformListener::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy taken under the lock, so the caller may read it while workers keep appending.
    return received_;
}

} // namespace peers
