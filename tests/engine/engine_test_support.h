// Shared helpers of the engine tests: a thread-safe recorder behind the
// engine's one callback, and connected socket pairs.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/api/CalvoraApi.h"
#include "loopback_ports.h"

// One callback call as the recorder saw it. The text is copied by length, and statusDuringCall is
// the handle's status read inside the callback, so a test can tell whether the status changed
// before the event was raised.
struct RecordedEvent {
    int64_t handle;
    int32_t type;
    int64_t wParam;
    int64_t lParam;
    std::string text;
    int64_t length;
    int statusDuringCall;
};

class EventRecorder {
public:
    // Registers the recorder as the engine's callback and empties it.
    static void install()
    {
        clear();
        apiSetRdpClientEventCallback(&EventRecorder::callback);
    }
    static void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        store().clear();
    }
    static std::vector<RecordedEvent> events()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return store();
    }

private:
    static int64_t callback(int64_t handle, int32_t type, int64_t w, int64_t l, const char* text, int64_t length, void*)
    {
        // A null text records as an empty string. Otherwise exactly length bytes are copied, so
        // the text need not end in a terminator.
        RecordedEvent e{handle,
                        type,
                        w,
                        l,
                        text ? std::string(text, static_cast<size_t>(length)) : "",
                        length,
                        apiGetRdpClientConnStatus(handle)};
        std::lock_guard<std::mutex> lock(mutex());
        store().push_back(e);
        return 0;
    }
    // The lock and the store are function-local statics, made on first use, so the header-only
    // recorder has a single store shared by all its callers.
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<RecordedEvent>& store()
    {
        static std::vector<RecordedEvent> s;
        return s;
    }
};

// Two connected stream sockets, closed when the pair goes.
struct SocketPair {
    int a = -1;
    int b = -1;
    // If socketpair fails, both ends stay -1 and the close calls do nothing.
    SocketPair()
    {
        int fds[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            a = fds[0];
            b = fds[1];
        }
    }
    ~SocketPair()
    {
        closeA();
        closeB();
    }
    void closeA()
    {
        if (a >= 0) {
            close(a);
        }
        // Resetting to -1 makes a second close, or the destructor's, do nothing.
        a = -1;
    }
    void closeB()
    {
        if (b >= 0) {
            close(b);
        }
        b = -1;
    }
};

// A TCP connection to 127.0.0.1:port, or -1.
inline int connectLoopback(uint16_t port)
{
    // Returns the connected descriptor, which the caller must close, or -1 when the connect fails
    // (for instance, when nothing listens on the port).
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
