#pragma once

// A program that is not ours listening on a port of 127.0.0.1, as a second
// start may find it at the port of the port file.

#include <atomic>
#include <cstdint>
#include <thread>

class ForeignPeer {
public:
    enum class Behaviour {
        WrongGreeting, // sends a text of the greeting's length that is not the greeting
        Silent,        // accepts and never sends anything
        CloseAtOnce,   // accepts and closes
    };
    // Listens on port (0: any free one).
    explicit ForeignPeer(Behaviour behaviour, uint16_t port = 0);
    ~ForeignPeer();
    ForeignPeer(const ForeignPeer&) = delete;
    ForeignPeer& operator=(const ForeignPeer&) = delete;

    uint16_t port() const { return boundPort; }
    int accepted() const { return acceptedCount.load(); }

private:
    void serve();

    Behaviour behaviour;
    int listener = -1;
    int stopPipe[2] = {-1, -1};
    uint16_t boundPort = 0;
    std::atomic<int> acceptedCount{0};
    std::thread thread;
};
