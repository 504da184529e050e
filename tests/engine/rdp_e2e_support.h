// Drives one engine connection straight to an RDP host, as the host-agent
// connection would once the application list is in, and records every event
// the engine raises for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RdpClientObject;

namespace rdptest {

struct RecordedEvent {
    int32_t type;
    int64_t wParam;
    int64_t lParam;
    std::string text;
    std::string channel;  // EVENT_HANDLE_CHANNEL_ON_CONNECT: the channel's name
    int32_t rect[4] = {}; // EVENT_HANDLE_REDRAW_ACTION: the rectangle
    int32_t status;       // the record's status as the callback saw it
};

class EngineConnection {
public:
    // A new record for a desktop of width x height, aimed at host:port.
    EngineConnection(const std::string& host, int port, int width = 1024, int height = 768);
    ~EngineConnection();

    int64_t handle() const { return handle_; }
    RdpClientObject* record() const { return record_; }

    // Starts the RDP client: event 14, answered with apiOnSetRdpClientStart.
    void start();
    void stop(); // apiToStopRdp

    // Runs inside the callback of each redraw event (under the update lock).
    void onRedraw(std::function<void()> hook) { redrawHook_ = std::move(hook); }

    std::vector<RecordedEvent> events() const;
    std::vector<int32_t> eventTypes() const;
    int count(int32_t type) const;
    // Waits until pred(events) holds; false on time-out.
    bool waitFor(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                 std::chrono::milliseconds timeout) const;
    bool waitForEvent(int32_t type, std::chrono::milliseconds timeout) const;

    // Called by the engine's callback.
    void record(const RecordedEvent& e);

private:
    int64_t handle_ = -1;
    RdpClientObject* record_ = nullptr;
    std::function<void()> redrawHook_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
};

// A TCP listener on 127.0.0.1 that accepts and never answers: an RDP
// connection to it stays in its connect phase.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    int port() const { return port_; }
    int accepted() const { return accepted_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::vector<int> clients_;
    int wake_[2] = {-1, -1};
    std::thread* thread_ = nullptr;
};

// A stand-in for a tunnel gateway: each connection must start with the
// preamble; the gateway answers "K" and then carries the bytes to target.
class PreambleGateway {
public:
    PreambleGateway(std::string preamble, int targetPort);
    ~PreambleGateway();
    int port() const { return port_; }
    int goodPreambles() const { return good_; }
    int badPreambles() const { return bad_; }

private:
    void serve(int client);

    std::string preamble_;
    int targetPort_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> good_{0};
    std::atomic<int> bad_{0};
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<int> sockets_;
};

// Pixel (x, y) of a BGRX frame as 0xRRGGBB.
uint32_t pixelAt(const uint8_t* frame, int stride, int x, int y);

// A host colour (0xRRGGBB) as a 16-bit session shows it: cut to 5-6-5 and
// widened again as FreeRDP widens (a 6-bit channel's sum is cut to 255).
uint32_t asShownAt16Bits(uint32_t rgb);

// Until condition() holds, asked every 10 ms; the time-out is a plain
// build's, scaled for the build and a loaded machine.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace rdptest
