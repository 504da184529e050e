#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers {

// One request as the collector received it.
struct HttpRequest {
    std::string method;
    std::string target;
    std::vector<std::string> headerLines; // as sent, without the line break
    std::string body;
};

// A fake HTTP/1.1 collector on 127.0.0.1 with a free port. It reads each
// request (headers and Content-Length body), records it, and then answers
// according to its mode. Keep-alive connections are served until the client
// closes them or the collector stops.
class HttpCollector {
public:
    enum class Mode {
        Answer200,
        Answer500,
        NeverAnswer, // records the request and keeps the connection open, silent
        Redirect,    // 302 to the location given by setRedirect
        EndlessBody, // 200 without a length, then body bytes until the client leaves
        LargeBody,   // 200 with a body of the size given by setBodySize
    };

    explicit HttpCollector(Mode mode = Mode::Answer200);
    ~HttpCollector(); // stops
    HttpCollector(const HttpCollector&) = delete;
    HttpCollector& operator=(const HttpCollector&) = delete;

    void setMode(Mode mode);
    void setRedirect(const std::string& location);
    void setBodySize(std::size_t bytes);

    int port() const { return listenPort; }
    // "http://127.0.0.1:<port><path>"
    std::string url(const std::string& path = "/log/upload") const;

    // Waits until at least count requests arrived; false on time-out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout);
    std::vector<HttpRequest> requests() const;
    std::size_t requestCount() const;
    // Waits until clients have closed at least count connections (a client
    // that gave up on a silent collector closes its connection); false on
    // time-out.
    bool waitForClosedConnections(std::size_t count, std::chrono::milliseconds timeout);

    // Closes the listener and every connection, and joins the threads.
    void stop();

private:
    void acceptLoop();
    void serve(int fd);
    bool readRequest(int fd, std::string& pending, HttpRequest& request);
    void answer(int fd, const HttpRequest& request);

    int listenFd = -1;
    int listenPort = 0;

    mutable std::mutex mutex;
    std::condition_variable arrived;
    Mode mode;
    std::string redirectLocation;
    std::size_t bodySize = 0;
    std::vector<HttpRequest> received;
    std::vector<int> connections;
    std::size_t closedByClients = 0;
    std::vector<std::thread> connectionThreads;
    bool stopping = false;

    std::thread acceptor;
};

// A URL on 127.0.0.1 whose port had a listener a moment ago and has none
// now, so connecting is refused.
std::string closedPortUrl(const std::string& path = "/log/upload");

} // namespace peers
