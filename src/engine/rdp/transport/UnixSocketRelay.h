// The engine's end of FreeRDP's TCP connect. FreeRDP 2.11 connects to a Unix
// socket when ServerHostname begins with "/"; one relay per RDP connection
// listens on such a socket in a private folder and, for every connection
// FreeRDP makes there, opens a fresh upstream through the connection's
// UpstreamConnector and copies bytes both ways. Retries, reconnects and
// security fall-backs inside FreeRDP therefore each get their own upstream:
// no descriptor is ever handed over and reused.
//
// While FreeRDP connects, a copy thread per connection moves the bytes. Once
// the session runs, the client thread adopts the live pair and moves them in
// its own event loop (RelayForwarder): no extra thread wakes for each frame.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/rdp/transport/UpstreamConnector.h"

namespace rdp {

// The two sockets of one relayed connection once the client thread owns
// the copying: the relay's end of FreeRDP's socket and the upstream, plus
// bytes for FreeRDP the copy thread had read but not yet delivered.
struct AdoptedPair {
    int local = -1;
    int upstream = -1;
    std::string pendingToLocal;
};

class UnixSocketRelay {
public:
    UnixSocketRelay(RdpClientObject* record, UpstreamConnector connector);
    ~UnixSocketRelay();
    UnixSocketRelay(const UnixSocketRelay&) = delete;
    UnixSocketRelay& operator=(const UnixSocketRelay&) = delete;

    // Creates the socket (folder made private first; one RelaySocketFolder
    // holds by its descriptor is checked through it) and starts accepting;
    // false, with a log line, when any step fails.
    bool start(const std::string& folder, const std::string& name);
    // Path FreeRDP connects to; empty before start.
    const std::string& path() const { return path_; }
    // Ends the listener and every copy in progress, joins their threads and
    // removes the socket file. Safe to call more than once.
    void stop();
    int connectionsAccepted() const { return accepted_.load(); }

    // Stops the copy thread of the newest live connection and hands its
    // sockets over; false when there is none. The relay still shuts them
    // down at stop(); release() closes them.
    bool adopt(AdoptedPair* pair);
    void release(const AdoptedPair& pair);

private:
    struct Copy;
    void acceptLoop();
    void run(const std::shared_ptr<Copy>& copy);
    void forget(int fd);
    void reapFinished();

    RdpClientObject* record_;
    UpstreamConnector connector_;
    std::string path_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::atomic<bool> stopped_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptThread_;
    std::mutex mutex_;
    std::condition_variable handedOver_;
    std::list<std::shared_ptr<Copy>> copies_;
};

} // namespace rdp
