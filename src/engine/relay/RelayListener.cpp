// The relay-mode half of the listen thread: the listener on 127.0.0.1 from
// the first relay port upward, the cloud connection once it listens, and the
// accept loop that gives every connection the engine announced a relay thread
// of its own and no other connection anything.
#include "engine/listen/RelayListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "build_settings.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/cloud/CloudConnection.h"
#include "engine/core/ClientEvents.h"
#include "engine/core/ConnectionEnd.h"
#include "engine/net/SocketIo.h"
#include "engine/core/DetachedThread.h"
#include "engine/platform/PlatformDial.h"
#include "engine/relay/RelayThread.h"
#include "engine/relay/RelayPeers.h"
#include "engine/relay/RelayTuning.h"

namespace {

constexpr int kListenBuffer = 131072;
constexpr int kBacklog = 128;

uint16_t first_relay_port()
{
    const long port = std::strtol(QEV_SETTING(QEV_ENGINE_RELAY_FIRST_PORT).c_str(), nullptr, 10);
    return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 5000;
}

// A new socket with the listener's options in GListenSock: 0, or the
// failure code.
int new_listen_socket(RdpClientObject* record)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return CMD_CODE_LISTEN_SOCKET_FAILED;
    }
    record->GListenSock.store(fd);
    const int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
        return CMD_CODE_LISTEN_SOCKOPT_FAILED;
    }
    set_so_rcvbuf(fd, kListenBuffer);
    set_so_sndbuf(fd, kListenBuffer);
    return 0;
}

// Opens the listener in GListenSock: 0, or the failure code.
int open_listener(RdpClientObject* record)
{
    const int tries = relayTuning().bindTries;
    uint16_t port = first_relay_port();
    for (int attempt = 0;; ++attempt, ++port) {
        const int code = new_listen_socket(record);
        if (code != 0) {
            return code;
        }
        const int fd = record->GListenSock.load();
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        record->GListenPort = port;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            if (listen(fd, kBacklog) == 0) {
                break;
            }
            // Two sockets with SO_REUSEADDR, bound and not yet listening
            // (another process's in the same moment), share a port; the
            // later one's listen is refused: the port is taken after all.
            if (errno != EADDRINUSE) {
                return CMD_CODE_LISTEN_FAILED;
            }
        }
        close_socket(fd);
        record->GListenSock.store(-1);
        if (attempt + 1 >= tries) {
            return CMD_CODE_LISTEN_NO_FREE_PORT;
        }
    }
    std::printf("calvora.rdp\nrelay listens on 127.0.0.1:%u.\n", record->GListenPort);
    return 0;
}

using Clock = std::chrono::steady_clock;

// An accepted connection the engine has not announced (yet). The engine's
// sockets announce themselves right after their connect returns, which can
// be after this accept, and always before they send: such a connection waits
// here, unread and without a thread, until its announcement shows up. One
// that sends or hangs up first, or stays silent past the first-frame
// deadline, is not the engine's and is refused.
struct Unannounced {
    int fd;
    Clock::time_point deadline;
};

void refuse(int fd, const char* why)
{
    std::printf("calvora.rdp\nthreadproc_tcp_cps|refused a local connection the engine did not open (%s).\n", why);
    close_socket(fd);
}

void hand_over(RdpClientObject* record, int fd)
{
    if (!start_holding_with(record, threadproc_tcp_cps, fd, record)) {
        close_socket(fd);
    }
}

// Hands over the held connections whose announcement came and refuses the
// ones that showed themselves strangers. revents[i] belongs to held[i].
void sort_out(RdpClientObject* record, std::vector<Unannounced>& held, const std::vector<pollfd>& polled)
{
    const Clock::time_point now = Clock::now();
    std::vector<Unannounced> still;
    for (size_t i = 0; i < held.size(); ++i) {
        const Unannounced& u = held[i];
        const short revents = i < polled.size() ? polled[i].revents : 0;
        if (takeRelayPeer(record, u.fd)) {
            hand_over(record, u.fd);
        } else if (revents != 0) {
            refuse(u.fd, "it spoke before any announcement");
        } else if (now >= u.deadline) {
            refuse(u.fd, "silent past the first-frame deadline");
        } else {
            still.push_back(u);
        }
    }
    held.swap(still);
}

// Accepts until the connection ends: 0, or the failure code.
int accept_loop(RdpClientObject* record)
{
    const int fd = record->GListenSock.load();
    std::vector<Unannounced> held;
    int code = 0;
    while (!connectionEnded(record)) {
        const RelayTuning& tuning = relayTuning();
        std::vector<pollfd> fds;
        for (const Unannounced& u : held) {
            fds.push_back({u.fd, POLLIN, 0});
        }
        fds.push_back({fd, POLLIN, 0});
        const int n = poll(fds.data(), fds.size(), held.empty() ? tuning.loopWaitMs : tuning.announcementCheckMs);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EINPROGRESS) {
                continue;
            }
            code = CMD_CODE_LISTEN_WAIT_FAILED;
            break;
        }
        const bool incoming = (fds.back().revents & POLLIN) != 0;
        fds.pop_back();
        sort_out(record, held, fds);
        if (!incoming) {
            continue;
        }
        const int local = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (local < 0) {
            // A client that gave up before its accept, or a signal, leaves
            // the listener as good as before.
            if (errno == ECONNABORTED || errno == EINTR || errno == EAGAIN) {
                continue;
            }
            code = connectionEnded(record) ? 0 : CMD_CODE_LISTEN_ACCEPT_FAILED;
            break;
        }
        if (takeRelayPeer(record, local)) {
            hand_over(record, local);
            continue;
        }
        // The oldest held one has had the longest to be announced: it makes
        // room, so that strangers cannot crowd out the engine's next socket.
        if (!held.empty() && static_cast<int>(held.size()) >= std::max(1, tuning.maxWaitingConnections)) {
            refuse(held.front().fd, "too many waiting");
            held.erase(held.begin());
        }
        held.push_back({local, Clock::now() + std::chrono::milliseconds(tuning.shortIoTimeoutMs)});
    }
    for (const Unannounced& u : held) {
        close_socket(u.fd);
    }
    return code;
}

} // namespace

int RelayTuning::defaultMaxWaitingConnections()
{
    const long limit = std::strtol(QEV_SETTING(QEV_ENGINE_RELAY_MAX_WAITING).c_str(), nullptr, 10);
    return limit > 0 && limit < 4096 ? static_cast<int>(limit) : 16;
}

RelayTuning& relayTuning()
{
    static RelayTuning tuning;
    return tuning;
}

void serveRelayListener(RdpClientObject* record)
{
    RecordThreadScope running(record);
    int code = open_listener(record);
    if (code == 0) {
        startCloudConnection(record);
        code = accept_loop(record);
    }
    const int fd = record->GListenSock.load();
    if (fd >= 0) {
        close_socket(fd);
        record->GListenSock.store(-1);
    }
    if (code != 0) {
        CalvoraRdpMsgOnCommandCallback(record, code);
    }
}
