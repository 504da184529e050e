/*
 * Runs a small HTTP/1.1 server on loopback, driven by threads. The constructor binds a port the
 * kernel picks and starts an accept thread, which gives each connection its own thread running
 * serve. serve loops readRequest, records each request, wakes waiters and sends the reply chosen
 * by the current mode. One mutex guards the mode settings, the recorded requests, the open
 * descriptors, the thread list and the stopping flag, and the condition variable arrived wakes
 * both wait methods. stop shuts the sockets down to unblock those threads, joins them and closes
 * the listener; the destructor calls it.
 */
#include "peers/http_collector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <strings.h>

namespace peers {

namespace {

// Binding port 0 lets the kernel choose a free port, which getsockname then reads back into port.
// On any failure the socket is closed before throwing.
int listenOnFreePort(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

bool sendAll(int fd, const std::string& data)
{
    std::size_t sent = 0;
    // send may write only part of the data, so this loops until all is sent. MSG_NOSIGNAL makes a
    // vanished peer return an error instead of raising SIGPIPE.
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    const std::size_t n = std::char_traits<char>::length(prefix);
    // Compares case-insensitively, since HTTP header names ignore case.
    return text.size() >= n && ::strncasecmp(text.c_str(), prefix, n) == 0;
}

} // namespace

HttpCollector::HttpCollector(Mode mode) : mode(mode)
{
    // The listener exists before the thread starts, because acceptLoop reads listenFd from its
    // first call.
    listenFd = listenOnFreePort(listenPort);
    acceptor = std::thread([this] { acceptLoop(); });
}

HttpCollector::~HttpCollector()
{
    stop();
}

void HttpCollector::setMode(Mode newMode)
{
    std::lock_guard<std::mutex> lock(mutex);
    mode = newMode;
}

void HttpCollector::setRedirect(const std::string& location)
{
    std::lock_guard<std::mutex> lock(mutex);
    mode = Mode::Redirect;
    redirectLocation = location;
}

void HttpCollector::setBodySize(std::size_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    mode = Mode::LargeBody;
    bodySize = bytes;
}

std::string HttpCollector::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(listenPort) + path;
}

bool HttpCollector::waitForRequests(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, timeout, [&] { return received.size() >= count; });
}

bool HttpCollector::waitForClosedConnections(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, timeout, [&] { return closedByClients >= count; });
}

std::vector<HttpRequest> HttpCollector::requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

std::size_t HttpCollector::requestCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return received.size();
}

void HttpCollector::stop()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A second call returns at once, so the destructor is harmless after an explicit stop.
        if (stopping) {
            return;
        }
        stopping = true;
        // shutdown() wakes the threads blocked in accept() and recv().
        ::shutdown(listenFd, SHUT_RDWR);
        for (int fd : connections) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    // The acceptor is joined before the thread list is taken, so no connection thread can be added
    // after the swap.
    acceptor.join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Swapping lets the joins happen outside the lock, which each serve needs in order to
        // finish.
        threads.swap(connectionThreads);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    ::close(listenFd);
}

void HttpCollector::acceptLoop()
{
    while (true) {
        // accept blocks without the lock; the lock is taken only once it returns.
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard<std::mutex> lock(mutex);
        // A connection accepted while stop runs is closed at once, not served.
        if (stopping) {
            if (fd >= 0) {
                ::close(fd);
            }
            return;
        }
        if (fd < 0) {
            // Interrupted or aborted accepts are retried; any other error ends the loop.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        connections.push_back(fd);
        connectionThreads.emplace_back([this, fd] { serve(fd); });
    }
}

void HttpCollector::serve(int fd)
{
    std::string pending;
    HttpRequest request;
    // Serves successive keep-alive requests. pending carries bytes beyond one request over into
    // the next.
    while (readRequest(fd, pending, request)) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(request);
        }
        arrived.notify_all();
        answer(fd, request);
    }
    std::unique_lock<std::mutex> lock(mutex);
    // Connections ended by stop are not counted as closed by the client.
    if (!stopping) {
        ++closedByClients;
    }
    // The descriptor is closed only under the lock, so stop() never shuts
    // down a number that has been reused meanwhile.
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (*it == fd) {
            connections.erase(it);
            break;
        }
    }
    ::close(fd);
    lock.unlock();
    arrived.notify_all();
}

bool HttpCollector::readRequest(int fd, std::string& pending, HttpRequest& request)
{
    auto receiveMore = [&] {
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return false;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
        return true;
    };

    std::size_t headerEnd;
    // Reads until the blank line that ends the headers. Returns false if the peer closes or recv
    // fails first.
    while ((headerEnd = pending.find("\r\n\r\n")) == std::string::npos) {
        if (!receiveMore()) {
            return false;
        }
    }

    request = HttpRequest{};
    std::size_t contentLength = 0;
    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart < headerEnd) {
        std::size_t lineEnd = pending.find("\r\n", lineStart);
        const std::string line = pending.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            // The request line is split at its first two spaces into the method and the target.
            const std::size_t space1 = line.find(' ');
            const std::size_t space2 = line.find(' ', space1 + 1);
            request.method = line.substr(0, space1);
            request.target = line.substr(space1 + 1, space2 - space1 - 1);
            first = false;
            continue;
        }
        request.headerLines.push_back(line);
        if (startsWithNoCase(line, "Content-Length:")) {
            // "Content-Length:" is 15 characters, and strtoul skips the spaces after it. A later
            // such header overrides an earlier one.
            contentLength = std::strtoul(line.c_str() + 15, nullptr, 10);
        }
    }

    const std::size_t bodyStart = headerEnd + 4;
    // For example, a header end at 100 gives bodyStart 104, and Content-Length 11 then needs 115
    // bytes in pending.
    while (pending.size() < bodyStart + contentLength) {
        if (!receiveMore()) {
            return false;
        }
    }
    request.body = pending.substr(bodyStart, contentLength);
    // Any bytes after the body stay in pending for the next request.
    pending.erase(0, bodyStart + contentLength);
    return true;
}

void HttpCollector::answer(int fd, const HttpRequest&)
{
    Mode current;
    std::string location;
    std::size_t size;
    {
        // The settings are copied under the lock, so the sending below runs without holding it.
        std::lock_guard<std::mutex> lock(mutex);
        current = mode;
        location = redirectLocation;
        size = bodySize;
    }
    switch (current) {
    case Mode::Answer200:
        // The body {"code":0} plus its newline is exactly 11 bytes.
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"code\":0}\n");
        break;
    case Mode::Answer500:
        sendAll(fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\nerror");
        break;
    case Mode::Redirect:
        sendAll(fd, "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n");
        break;
    case Mode::EndlessBody: {
        const std::string piece(64 * 1024, 'a');
        // With no length and Connection: close, the body runs until send fails, either because the
        // client left or because stop shut the socket.
        if (sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n")) {
            while (sendAll(fd, piece)) {
            }
        }
        break;
    }
    case Mode::LargeBody:
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, 'a'));
        break;
    case Mode::NeverAnswer:
        // Silence: the client's own time-out has to end the exchange; the
        // connection is released when the client gives up or we stop.
        break;
    }
}

std::string closedPortUrl(const std::string& path)
{
    int port = 0;
    // Once this listener closes, nothing is bound to the port, so a connection is refused unless
    // another socket takes the port first.
    const int fd = listenOnFreePort(port);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

} // namespace peers
