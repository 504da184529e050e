#include "engine/relay/CleanSession.h"

#include <sys/socket.h>

#include <cstdio>
#include <string>

#include "engine/core/CalvoraRdp.h"
#include "engine/net/SocketIo.h"
#include "engine/platform/PlatformDial.h"
#include "engine/relay/RelayMessages.h"
#include "engine/relay/RelayPeers.h"
#include "engine/relay/RelayTuning.h"

namespace {

constexpr int kSocketBufferSize = 64240;
constexpr size_t kAnswerBytes = 10;

// Reads until 10 bytes came, the service closed, or the time-out passed:
// a service that answers less and stays open must not hold the RDP
// connection that waits behind this request.
void read_answer(int fd)
{
    // The bytes are read and dropped; only the wait matters.
    uint8_t answer[kAnswerBytes];
    size_t got = 0;
    while (got < sizeof(answer)) {
        if (!tcp_can_recv(fd, relayTuning().shortIoTimeoutMs)) {
            return;
        }
        const ssize_t n = recv(fd, answer + got, sizeof(answer) - got, 0);
        if (n <= 0) {
            return;
        }
        got += static_cast<size_t>(n);
    }
}

} // namespace

void CleanSession(RdpClientObject* record)
{
    std::string host;
    uint16_t port;
    std::string user;
    uint16_t sessionPort;
    {
        // Copied under GLock so that the network steps below run without holding it.
        CriticalSectionGuard guard(record->GLock);
        host = record->GBufSvrIp;
        port = static_cast<uint16_t>(record->GSvrPort);
        user = record->GBufUsr;
        sessionPort = record->GSessionPort;
    }
    DialOptions options;
    options.noDelay = true;
    options.bufferSize = kSocketBufferSize;
    options.useProxy = false;
    options.connectTimeoutMs = relayTuning().shortIoTimeoutMs;
    options.ioTimeoutMs = relayTuning().shortIoTimeoutMs;
    DialedSocket socket;
    if (dial_platform(record, host.c_str(), port, options, &socket) != DIAL_OK) {
        std::printf("calvora.rdp\nCleanSession|no connection to %s:%u.\n", host.c_str(), port);
        return;
    }
    uint8_t frame[512];
    size_t length = build_relay_target_frame(frame, sizeof(frame), kRelayTargetAddress, sessionPort);
    // The announcement must come before the first send, because the relay listener hands over only
    // connections whose port it finds announced. If announcing fails, nothing is sent.
    if (announceRelayPeer(record, socket.fd)) {
        if (send_data(socket.fd, frame, length) != 0) {
            // Withdrawn so that the unused port leaves no announcement behind for a later
            // connection to take.
            withdrawRelayPeer(record, socket.fd);
        } else {
            length = build_clean_session_request(frame, sizeof(frame), user.c_str());
            if (send_data(socket.fd, frame, length) == 0) {
                read_answer(socket.fd);
            }
        }
    }
    close_socket(socket.fd);
}
