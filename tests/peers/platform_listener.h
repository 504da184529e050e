// A fake platform peer: listens on 127.0.0.1 on an ephemeral port, runs a
// scripted handler for every connection on its own thread and records the
// bytes that arrived on each.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "peers/platform_codec.h"

namespace peers {

class PeerConnection {
public:
    explicit PeerConnection(int fd) : fd_(fd) {}
    ~PeerConnection();
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    // Up to n bytes; fewer when the client closed or `timeoutMs` passed.
    Bytes readRaw(size_t n, int timeoutMs = 5000);
    // One frame's body; false on close, time-out or a cut frame.
    bool readFrame(Bytes& body, int timeoutMs = 5000);
    bool send(const Bytes& bytes);
    // Sends the bytes one at a time, each after `gapMs`.
    bool sendSlowly(const Bytes& bytes, int gapMs);
    // Closes the connection now (the client sees the end of the stream).
    void close();
    int fd() const { return fd_; }
    const Bytes& received() const { return received_; }

private:
    int fd_;
    Bytes received_;
};

class PlatformListener {
public:
    using Handler = std::function<void(PeerConnection&)>;
    explicit PlatformListener(Handler handler);
    // Stops accepting and joins every connection thread.
    ~PlatformListener();

    uint16_t port() const { return port_; }
    // Waits until `n` connections have been handled completely.
    bool waitForFinished(int n, int timeoutMs = 5000);
    // What arrived on each finished connection, in order of finishing.
    std::vector<Bytes> received() const;

private:
    void acceptLoop();

    Handler handler_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::condition_variable finishedCv_;
    std::vector<std::thread> workers_;
    std::vector<Bytes> received_;
};

} // namespace peers
