/*
 * Each EngineConnection sits in a handle-keyed map that the one engine callback consults. The
 * callback turns each event into a RecordedEvent, stored under the connection's mutex and
 * signalled through a condition variable so waitFor can block on a predicate. The callback also
 * answers the client-start event from inside it. SilentServer and PreambleGateway are loopback TCP
 * servers on their own threads: the first accepts and never speaks, the second checks a preamble,
 * replies "K" and relays bytes both ways to a target port. The free helpers read frame pixels,
 * model 16-bit colour and poll a condition.
 */
#include "rdp_e2e_support.h"

#include <freerdp/event.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "build_slowdown.h"
#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/RecordText.h"
#include "engine/rdp/session/RdpClient.h"
#include "engine/rdp/transport/UpstreamConnector.h"
#include "rdp_test_folders.h"

namespace rdptest {
namespace {

// The callback returns 0 and records nothing for a handle not in the map.
std::mutex g_connectionsMutex;
std::map<int64_t, EngineConnection*> g_connections;

int64_t onEngineEvent(int64_t handle, int32_t type, int64_t wParam, int64_t lParam, const char* text, int64_t length,
                      void* data)
{
    // The pointer is taken under the map lock and used after it, so recording and the redraw hook
    // never run with that lock held.
    EngineConnection* connection = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_connectionsMutex);
        auto it = g_connections.find(handle);
        if (it != g_connections.end()) {
            connection = it->second;
        }
    }
    if (!connection) {
        return 0;
    }
    RecordedEvent e{};
    e.type = type;
    e.wParam = wParam;
    e.lParam = lParam;
    // The text is copied by its length, so it needs no terminator and may hold zeros; a null text
    // or a length of 0 leaves it empty.
    if (text && length > 0) {
        e.text.assign(text, static_cast<size_t>(length));
    }
    if (type == EVENT_HANDLE_CHANNEL_ON_CONNECT && data) {
        e.channel = static_cast<ChannelConnectedEventArgs*>(data)->name;
    }
    if (type == EVENT_HANDLE_REDRAW_ACTION && data) {
        const auto* r = static_cast<const int32_t*>(data);
        for (int i = 0; i < 4; ++i) {
            e.rect[i] = r[i];
        }
    }
    // The status is read inside the callback, so tests see it as it was when the event fired.
    e.status = apiGetRdpClientConnStatus(handle);
    connection->record(e);
    // The application's answer to the client-start event, from inside it.
    if (type == EVENT_HANDLE_CLIENT_START_ACTION) {
        apiOnSetRdpClientStart(handle, 800, 800, nullptr);
    }
    return 0;
}

} // namespace

// The callback is set for the whole process. If no record comes back, the connection stays out of
// the map and start and stop do nothing.
EngineConnection::EngineConnection(const std::string& host, int port, int width, int height)
{
    apiOnInitLib();
    apiSetRdpClientEventCallback(onEngineEvent);
    apiSetCurScreenWidth(width);
    apiSetCurScreenHeight(height);
    handle_ = apiCreateNewRdpClientSettingById();
    record_ = getRdpClientObject(handle_);
    if (!record_) {
        return;
    }
    // What the host-agent connection stores before it starts the client.
    writeRecordTextLocked(record_, record_->GBufSvrIp, sizeof(record_->GBufSvrIp), host.c_str());
    record_->GSvrPort = port;
    // The connection is registered only after host and port are written; events for the handle
    // before this are dropped.
    std::lock_guard<std::mutex> lock(g_connectionsMutex);
    g_connections[handle_] = this;
}

EngineConnection::~EngineConnection()
{
    // Stopping before leaving the map lets the events raised by the stop still be recorded.
    stop();
    std::lock_guard<std::mutex> lock(g_connectionsMutex);
    g_connections.erase(handle_);
}

void EngineConnection::start()
{
    if (record_) {
        setRdpCliSettingInitParam(record_);
    }
}

void EngineConnection::stop()
{
    if (record_) {
        apiToStopRdp(handle_);
    }
}

void EngineConnection::record(const RecordedEvent& e)
{
    // The hook runs before mutex_ is taken, so it may call events() or waitFor without locking
    // itself out.
    if (e.type == EVENT_HANDLE_REDRAW_ACTION && redrawHook_) {
        redrawHook_();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
    changed_.notify_all();
}

std::vector<RecordedEvent> EngineConnection::events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<int32_t> EngineConnection::eventTypes() const
{
    std::vector<int32_t> types;
    for (const auto& e : events()) {
        types.push_back(e.type);
    }
    return types;
}

int EngineConnection::count(int32_t type) const
{
    int n = 0;
    for (const auto& e : events()) {
        n += e.type == type;
    }
    return n;
}

bool EngineConnection::waitFor(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                               std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before waiting, so a condition that already holds returns true at
    // once; at the time-out the predicate's last value is returned.
    return changed_.wait_for(lock, timeout, [&] { return pred(events_); });
}

bool EngineConnection::waitForEvent(int32_t type, std::chrono::milliseconds timeout) const
{
    return waitFor(
        [type](const std::vector<RecordedEvent>& events) {
            for (const auto& e : events) {
                if (e.type == type) {
                    return true;
                }
            }
            return false;
        },
        timeout);
}

SilentServer::SilentServer()
{
    fd_ = listenOnLoopback(&port_);
    (void)!::pipe(wake_);
    thread_ = new std::thread([this] {
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // poll blocks with no time-out; the loop ends when poll fails or the wake pipe is
            // readable. Accepted sockets stay open and unanswered.
            if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN)) {
                return;
            }
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c >= 0) {
                clients_.push_back(c);
                ++accepted_;
            }
        }
    });
}

SilentServer::~SilentServer()
{
    (void)!::write(wake_[1], "x", 1);
    // The join comes before clients_ is walked, so only one thread ever touches it.
    thread_->join();
    delete thread_;
    for (int c : clients_) {
        ::close(c);
    }
    ::close(fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

PreambleGateway::PreambleGateway(std::string preamble, int targetPort)
    : preamble_(std::move(preamble)), targetPort_(targetPort)
{
    fd_ = listenOnLoopback(&port_);
    acceptor_ = std::thread([this] {
        for (;;) {
            const int c = ::accept(fd_, nullptr, nullptr);
            // The loop ends when accept fails after the destructor's shutdown, or when stopping_
            // is set; a socket accepted then is closed.
            if (c < 0 || stopping_) {
                if (c >= 0) {
                    ::close(c);
                }
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            sockets_.push_back(c);
            workers_.emplace_back([this, c] { serve(c); });
        }
    });
}

PreambleGateway::~PreambleGateway()
{
    // stopping_ is set before the shutdown that wakes accept, and every socket is shut so that
    // workers blocked in recv or poll return. Sockets are closed only after the joins.
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (int s : sockets_) {
        ::shutdown(s, SHUT_RDWR);
    }
    for (auto& t : workers_) {
        t.join();
    }
    for (int s : sockets_) {
        ::close(s);
    }
    ::close(fd_);
}

void PreambleGateway::serve(int client)
{
    // The code reads exactly the preamble's length; a short read or a mismatch counts as bad and
    // closes the client.
    std::string got(preamble_.size(), '\0');
    size_t have = 0;
    while (have < got.size()) {
        const ssize_t n = ::recv(client, &got[have], got.size() - have, 0);
        if (n <= 0) {
            break;
        }
        have += static_cast<size_t>(n);
    }
    if (have != got.size() || got != preamble_) {
        ++bad_;
        ::close(client);
        return;
    }
    ++good_;
    const int target = rdp::connectTcpCancellable("127.0.0.1", targetPort_, 5000, -1);
    // "K" is sent only once the target is connected.
    if (target < 0 || ::send(client, "K", 1, MSG_NOSIGNAL) != 1) {
        ::close(client);
        if (target >= 0) {
            ::close(target);
        }
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sockets_.push_back(target);
    }
    char buf[65536];
    for (;;) {
        pollfd fds[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0) {
            break;
        }
        // When both sides are ready the client is served first. POLLHUP and POLLERR count as
        // ready, so a closed side is read, recv returns 0 and the relay ends.
        const int from = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ? 0 : 1;
        const ssize_t n = ::recv(fds[from].fd, buf, sizeof(buf), 0);
        if (n <= 0 || ::send(fds[1 - from].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
            break;
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(target, SHUT_RDWR);
}

uint32_t pixelAt(const uint8_t* frame, int stride, int x, int y)
{
    // There are 4 bytes per pixel in B, G, R, X order: bytes 0x10 0x20 0x30 give 0x302010.
    const uint8_t* p = frame + static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x) * 4;
    return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

uint32_t asShownAt16Bits(uint32_t rgb)
{
    // For 0xFFFFFF: r=31, g=63, b=31. Red and blue widen to 248|7=255, and green to 252+7=259, cut
    // to 255, so the result is 0xFFFFFF again.
    const uint32_t r = (rgb >> 19) & 0x1F, g = (rgb >> 10) & 0x3F, b = (rgb >> 3) & 0x1F;
    const uint32_t g8 = std::min<uint32_t>((g << 2) + (g >> 3), 255);
    return ((r << 3) | (r >> 2)) << 16 | g8 << 8 | ((b << 3) | (b >> 2));
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + build_slowdown::scaled(timeout);
    // The condition is checked again after each sleep, so false comes only after a check past the
    // deadline fails.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace rdptest
