#include "engine/relay/RelayThread.h"

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/api/CalvoraEvents.h"
#include "engine/cloud/CloudConnection.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/ClientEvents.h"
#include "engine/core/ConnectionEnd.h"
#include "engine/core/LittleEndian.h"
#include "engine/net/SocketIo.h"
#include "engine/platform/PlatformDial.h"
#include "engine/relay/CleanSession.h"
#include "engine/relay/FarTarget.h"
#include "engine/relay/RelayMessages.h"
#include "engine/relay/RelayTuning.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kRelayBuffer = 16384;
// A large update of the host (megabytes of bitmap tiles) crosses in pieces
// this big: one wait and two calls per piece, not per 4 KiB.
constexpr size_t kCopyPiece = 256 * 1024;
constexpr int kSocketBufferSize = 64240;
constexpr int kDataAttempts = 7;
constexpr int32_t kRelayConnType = 5;
constexpr int32_t kRelayConnMode = 2;

// The target a local connection may name: a port of the host's own services.
bool allowed_target(RdpClientObject* record, const RelayTarget& target)
{
    if (std::strcmp(target.address, kRelayTargetAddress) != 0) {
        return false;
    }
    CriticalSectionGuard guard(record->GLock);
    return target.port != 0 && (target.port == static_cast<uint16_t>(record->GCsport) ||
                                target.port == record->GRdpPort || target.port == record->GSessionPort);
}

// Opens the far target, running the clean-session request first for the
// first RDP connection; 0 or 400.
int open_far_target(RdpClientObject* record, const RelayTarget& target)
{
    const RelayTuning& tuning = relayTuning();
    for (int attempt = 0; attempt < tuning.farTargetTries; ++attempt) {
        if (attempt > 0 && !pauseUnlessEnded(record, tuning.farTargetPauseMs)) {
            return CMD_CODE_RELAY_NO_TARGET;
        }
        const int rc = callserver(record, target.address, target.port);
        if (rc == FAR_TARGET_NO_SOCKET) {
            return CMD_CODE_RELAY_NO_TARGET;
        }
        if (rc != FAR_TARGET_OPENED) {
            continue;
        }
        bool firstRdp = false;
        {
            CriticalSectionGuard guard(record->GLock);
            if (target.port == record->GRdpPort && record->GFirstRdpConn == 1) {
                record->GFirstRdpConn = 0;
                firstRdp = true;
            }
        }
        // Outside GLock: its own relay thread takes the lock too.
        if (firstRdp) {
            CleanSession(record);
        }
        return 0;
    }
    return CMD_CODE_RELAY_NO_TARGET;
}

void report_relay_type(RdpClientObject* record)
{
    bool report = false;
    {
        CriticalSectionGuard guard(record->GLock);
        if (record->GConnType == 0) {
            record->GConnType = kRelayConnType;
            report = true;
        }
    }
    if (report) {
        SetConnType(record);
    }
    record->GConnMode.store(kRelayConnMode);
}

// The data connection to the platform, header sent; its socket or -1 with
// the failure code in `code`.
int open_data_connection(RdpClientObject* record, const RelayTarget& target, int* code)
{
    std::string platform;
    uint16_t platformPort;
    CloudcltFields header{};
    {
        CriticalSectionGuard guard(record->GLock);
        platform = record->GCldpltIp;
        platformPort = static_cast<uint16_t>(record->GCldpltPort);
        header.clientId = record->GUniqueIdClt;
        header.cloudId = record->GUniqueIdCld;
        header.userNumber = target.port == record->GRdpPort ? relay_user_number(record->GBufUsr) : 0;
    }
    header.targetAddress = target.address;
    header.targetPort = target.port;
    const RelayTuning& tuning = relayTuning();
    DialOptions options;
    options.noDelay = true;
    options.bufferSize = kSocketBufferSize;
    options.connectTimeoutMs = tuning.dataConnectTimeoutMs;
    DialedSocket socket;
    for (int attempt = 0;; ++attempt) {
        const DialResult dialed = dial_platform(record, platform.c_str(), platformPort, options, &socket);
        if (dialed == DIAL_OK) {
            break;
        }
        switch (dialed) {
        case DIAL_RESOLVE_FAILED:
            *code = CMD_CODE_RELAY_RESOLVE_FAILED;
            return -1;
        case DIAL_SOCKET_FAILED:
            *code = CMD_CODE_RELAY_SOCKET_FAILED;
            return -1;
        case DIAL_SOCKOPT_FAILED:
            *code = CMD_CODE_RELAY_SOCKOPT_FAILED;
            return -1;
        case DIAL_NOT_SOCKET:
            *code = CMD_CODE_RELAY_CONNECT_FAILED;
            return -1;
        default:
            break;
        }
        if (attempt + 1 >= kDataAttempts) {
            *code = CMD_CODE_RELAY_CONNECT_FAILED;
            return -1;
        }
        const int pause = attempt < 3 ? tuning.dataShortPauseMs : tuning.dataLongPauseMs;
        if (!pauseUnlessEnded(record, pause)) {
            *code = 0;
            return -1;
        }
    }
    uint8_t block[kCloudcltHeaderSize];
    build_cloudclt_header(block, header);
    if (send_tcp(socket.fd, block, sizeof(block)) != 0) {
        close_socket(socket.fd);
        *code = CMD_CODE_RELAY_HEADER_SEND_FAILED;
        return -1;
    }
    return socket.fd;
}

// Copies bytes both ways until a side closes or the connection ends; the
// failure code, or 0 for a stop.
int pump(RdpClientObject* record, int local, int data)
{
    const RelayTuning& tuning = relayTuning();
    set_so_timeouts(local, tuning.pumpIoTimeoutMs);
    set_so_timeouts(data, tuning.pumpIoTimeoutMs);
    const std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kCopyPiece]);
    if (!piece) {
        return CMD_CODE_RELAY_WAIT_FAILED;
    }
    uint8_t* buffer = piece.get();
    while (!connectionEnded(record)) {
        struct pollfd fds[2] = {{local, POLLIN, 0}, {data, POLLIN, 0}};
        const int n = poll(fds, 2, tuning.loopWaitMs);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EINPROGRESS) {
                continue;
            }
            return CMD_CODE_RELAY_WAIT_FAILED;
        }
        if (fds[0].revents) {
            const ssize_t got = recv(local, buffer, kCopyPiece, 0);
            if (got <= 0) {
                return CMD_CODE_RELAY_LOCAL_CLOSED;
            }
            if (send_tcp(data, buffer, static_cast<size_t>(got)) != 0) {
                return CMD_CODE_RELAY_PLATFORM_SEND_FAILED;
            }
        }
        if (fds[1].revents) {
            const ssize_t got = recv(data, buffer, kCopyPiece, 0);
            if (got <= 0) {
                return CMD_CODE_RELAY_PLATFORM_CLOSED;
            }
            if (send_tcp(local, buffer, static_cast<size_t>(got)) != 0) {
                return CMD_CODE_RELAY_LOCAL_SEND_FAILED;
            }
        }
    }
    return 0;
}

// Reads exactly length bytes before the deadline; false on a close, an
// error or the deadline.
bool read_until(int fd, uint8_t* out, size_t length, Clock::time_point deadline)
{
    size_t got = 0;
    while (got < length) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        struct pollfd p = {fd, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        const ssize_t r = recv(fd, out + got, length - got, MSG_DONTWAIT);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
            return false;
        }
        if (r > 0) {
            got += static_cast<size_t>(r);
        }
    }
    return true;
}

// The relay target frame (length, then body) within one deadline for the
// whole frame, however slowly its bytes come; false otherwise.
bool read_first_frame(int fd, uint8_t* frame, size_t capacity, uint32_t* length, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!read_until(fd, frame, 4, deadline)) {
        return false;
    }
    const uint32_t n = get_le32(frame);
    if (static_cast<uint64_t>(n) + 4 > capacity) {
        std::printf("calvora.rdp\nthreadproc_tcp_cps|a relay target frame of %u bytes does not fit.\n", n);
        return false;
    }
    if (!read_until(fd, frame + 4, n, deadline)) {
        return false;
    }
    *length = n;
    return true;
}

// Everything between accepting and closing; the failure code or 0. The
// listener hands over only the connections the engine announced; they are
// relayed only to the host's ports the engine uses, anything else is refused
// without a code, so that a stranger cannot raise failures here either.
int relay(RdpClientObject* record, int local)
{
    uint8_t frame[kRelayBuffer];
    uint32_t length = 0;
    const bool framed = read_first_frame(local, frame, sizeof(frame), &length, relayTuning().shortIoTimeoutMs);
    if (!framed) {
        return connectionEnded(record) ? 0 : CMD_CODE_RELAY_NO_TARGET;
    }
    const RelayTarget target = parse_relay_target(frame + 4, length);
    if (!allowed_target(record, target)) {
        std::printf("calvora.rdp\nthreadproc_tcp_cps|refused a relay to %s:%u.\n", target.address, target.port);
        return 0;
    }
    int code = open_far_target(record, target);
    if (code != 0) {
        return connectionEnded(record) ? 0 : code;
    }
    report_relay_type(record);
    const int data = open_data_connection(record, target, &code);
    if (data < 0) {
        return connectionEnded(record) ? 0 : code;
    }
    code = pump(record, local, data);
    close_socket(data);
    return connectionEnded(record) ? 0 : code;
}

} // namespace

int threadproc_tcp_cps(RelayWork* item)
{
    const std::unique_ptr<RelayWork> work(item);
    RdpClientObject* record = work->record;
    RecordThreadScope running(record);
    pthread_setname_np(pthread_self(), "rdp-relay-tcp");
    const int code = relay(record, work->socket);
    close_socket(work->socket);
    if (code != 0) {
        CalvoraRdpMsgOnCommandCallback(record, code);
    }
    return 0;
}
