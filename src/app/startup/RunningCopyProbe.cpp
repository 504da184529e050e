#include "app/startup/RunningCopyProbe.h"

#include "app/startup/HandOverTicket.h"
#include "app/startup/InstanceChannel.h"
#include "app/startup/ProbeLocalEnd.h"
#include "app/files/UniqueFd.h"
#include "foundation/log/CommonLog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace {

// On the loopback the acknowledgement follows at once; a probe that came to
// it at its deadline (a busy machine) still gives it a moment.
constexpr std::chrono::milliseconds kDeliveryCheckInterval{1};
constexpr std::chrono::milliseconds kDeliveryGrace{200};

// Waits for the event until the deadline; false when it passed first. An
// event that is already there counts even once the deadline has passed: a
// start that came late to it (a busy machine) must not miss a greeting that
// arrived in time.
bool waitFor(int fd, short event, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wait{fd, event, 0};
        const int ready = ::poll(&wait, 1, left < 0 ? 0 : static_cast<int>(left) + 1);
        if (ready > 0) {
            return true;
        }
        if (left < 0 || (ready < 0 && errno != EINTR)) {
            return false;
        }
    }
}

// 0 when connected; otherwise the error (ETIMEDOUT when the deadline passed).
int connectBefore(int fd, int port, Clock::time_point deadline)
{
    const sockaddr_in address = instance_channel::loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return 0;
    }
    if (errno != EINPROGRESS) {
        return errno;
    }
    if (!waitFor(fd, POLLOUT, deadline)) {
        return ETIMEDOUT;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return errno;
    }
    return error;
}

// Reads until the greeting's length has arrived, the peer closed, 1024 bytes
// or the deadline.
std::string receiveGreeting(int fd, std::size_t expected, Clock::time_point deadline)
{
    std::string text;
    char buffer[1024];
    while (text.size() < expected && waitFor(fd, POLLIN, deadline)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer - text.size(), 0);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    return text;
}

// Makes our end's close a reset instead of a FIN (SO_LINGER with no time);
// the close itself is the caller's. The side that sends the first FIN keeps
// a TIME_WAIT row on its port for a minute, and a row of a socket without
// SO_REUSEADDR refuses every bind of that port meanwhile, even with the
// option. Where the kernel's range was full our end is a port
// outside it, one where servers listen. The running copy reads a command
// until its connection ends, so it cannot close first; a reset ends the
// connection as the FIN did, and what arrived before it is still read.
void resetOnClose(int fd)
{
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

// Waits until the peer has acknowledged every byte sent (it lies in the
// running copy's queue then, where the reset no longer takes it away) or the
// deadline passed.
bool delivered(int fd, Clock::time_point deadline)
{
    for (;;) {
        int unacknowledged = 0;
        if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0) {
            return false;
        }
        if (unacknowledged == 0) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kDeliveryCheckInterval);
    }
}

bool sendAll(int fd, const std::string& data, Clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(fd, POLLOUT, deadline)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

bool probeRunningCopy(int port, const std::string& argument, const ProbeOptions& options)
{
    return probeForRunningCopy(port, argument, options) == ProbeOutcome::HandedOver;
}

ProbeOutcome probeForRunningCopy(int port, const std::string& argument, const ProbeOptions& options)
{
    const Clock::time_point deadline = Clock::now() + options.deadline;
    // Closed on every path out, after the ticket is removed (while the
    // ticket is there, the port it names stays ours), with a reset that
    // leaves the port free at once.
    const UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    std::optional<HandOverTicket> ticket;
    if (socket.valid() && !options.ticketFolder.empty()) {
        if (const uint16_t localPort = probe_local_end::bindOwnPort(socket.get())) {
            ticket.emplace(options.ticketFolder, localPort);
        }
    }
    if (socket.valid()) {
        resetOnClose(socket.get());
    }
    const int error = socket.valid() ? connectBefore(socket.get(), port, deadline) : errno;
    if (error != 0) {
        std::printf("未发现服务器");
        return error == ECONNREFUSED ? ProbeOutcome::NothingListens : ProbeOutcome::NotHandedOver;
    }
    const std::optional<uid_t> owner = options.listenerOwner(static_cast<uint16_t>(port));
    if (!owner || *owner != ::geteuid()) {
        CommonLog::instance()->log(WARN, "onStartClient", "port %d belongs to another user (%ld): not handed over",
                                   port, owner ? static_cast<long>(*owner) : -1L);
        return ProbeOutcome::NotHandedOver;
    }
    const std::string text = receiveGreeting(socket.get(), options.greeting.size(), deadline);
    std::printf("接收到服务端消息 %s len = %ld\n", text.c_str(), static_cast<long>(text.size()));
    if (text != options.greeting) {
        return ProbeOutcome::NotHandedOver;
    }
    // The running copy reads at most kMaxCommandBytes; a longer command would
    // be cut there anyway, and sending it whole would fail half-way.
    std::string command = instance_channel::kCommandPrefix + argument;
    command.resize(std::min(command.size(), instance_channel::kMaxCommandBytes));
    return sendAll(socket.get(), command, deadline) &&
                   delivered(socket.get(), std::max(deadline, Clock::now() + kDeliveryGrace))
               ? ProbeOutcome::HandedOver
               : ProbeOutcome::NotHandedOver;
}
