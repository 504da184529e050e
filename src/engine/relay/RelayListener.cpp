// The relay-mode half of the listen thread: the listener on 127.0.0.1 from
// the first relay port upward, the cloud connection once it listens, and the
// accept loop that gives every local connection a relay thread of its own.
#include "engine/listen/RelayListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "build_settings.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/cloud/CloudConnection.h"
#include "engine/core/ClientEvents.h"
#include "engine/core/ConnectionEnd.h"
#include "engine/net/SocketIo.h"
#include "engine/platform/DetachedThread.h"
#include "engine/platform/PlatformDial.h"
#include "engine/relay/RelayThread.h"
#include "engine/relay/RelayTuning.h"

namespace {

constexpr int kListenBuffer = 131072;
constexpr int kBacklog = 128;

uint16_t first_relay_port()
{
    const long port = std::strtol(QEV_SETTING(QEV_ENGINE_RELAY_FIRST_PORT).c_str(), nullptr, 10);
    return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 5000;
}

// Opens the listener in GListenSock: 0, or the failure code.
int open_listener(RdpClientObject* record)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return CMD_CODE_LISTEN_SOCKET_FAILED;
    record->GListenSock.store(fd);
    const int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0)
        return CMD_CODE_LISTEN_SOCKOPT_FAILED;
    set_so_rcvbuf(fd, kListenBuffer);
    set_so_sndbuf(fd, kListenBuffer);
    const int tries = relayTuning().bindTries;
    uint16_t port = first_relay_port();
    for (int attempt = 0;; ++attempt, ++port) {
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        record->GListenPort = port;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
            break;
        if (attempt + 1 >= tries)
            return CMD_CODE_LISTEN_NO_FREE_PORT;
    }
    if (listen(fd, kBacklog) != 0)
        return CMD_CODE_LISTEN_FAILED;
    std::printf("calvora.rdp\nrelay listens on 127.0.0.1:%u.\n", record->GListenPort);
    return 0;
}

// Accepts until the connection ends: 0, or the failure code.
int accept_loop(RdpClientObject* record)
{
    const int fd = record->GListenSock.load();
    while (!connectionEnded(record)) {
        struct pollfd p = {fd, POLLIN, 0};
        const int n = poll(&p, 1, relayTuning().loopWaitMs);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EINPROGRESS)
                continue;
            return CMD_CODE_LISTEN_WAIT_FAILED;
        }
        if (n == 0)
            continue;
        const int local = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (local < 0) {
            // A client that gave up before its accept, or a signal, leaves
            // the listener as good as before.
            if (errno == ECONNABORTED || errno == EINTR || errno == EAGAIN)
                continue;
            return connectionEnded(record) ? 0 : CMD_CODE_LISTEN_ACCEPT_FAILED;
        }
        if (!start_detached_with(threadproc_tcp_cps, local, record))
            close_socket(local);
    }
    return 0;
}

} // namespace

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
    if (code != 0)
        CalvoraRdpMsgOnCommandCallback(record, code);
}
