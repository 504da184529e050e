/*
 * Asks the cloud platform to open a port on the host. It copies the platform address and cloud id
 * under GLock, dials with up to three attempts, runs the peer check, sends the far-target request
 * and reads one reply frame. The socket is closed on every path after a successful dial.
 */
#include "engine/relay/FarTarget.h"

#include <cstdio>
#include <string>

#include "engine/core/CalvoraRdp.h"
#include "engine/net/PeerCheck.h"
#include "engine/net/SocketIo.h"
#include "engine/platform/PlatformDial.h"
#include "engine/relay/RelayMessages.h"
#include "engine/relay/RelayTuning.h"

namespace {

constexpr int kConnectAttempts = 3;
constexpr size_t kReplyCapacity = 1024;
constexpr int64_t kRefused = 100;

} // namespace

int callserver(RdpClientObject* record, const char* address, uint16_t port)
{
    std::string platform;
    uint16_t platformPort;
    int32_t cloudId;
    {
        CriticalSectionGuard guard(record->GLock);
        platform = record->GCldpltIp;
        platformPort = static_cast<uint16_t>(record->GCldpltPort);
        cloudId = record->GUniqueIdCld;
    }
    const RelayTuning& tuning = relayTuning();
    DialOptions options;
    options.attempts = kConnectAttempts;
    options.pauseMs = tuning.farTargetConnectPauseMs;
    options.connectTimeoutMs = tuning.shortIoTimeoutMs;
    options.ioTimeoutMs = tuning.shortIoTimeoutMs;
    // The request follows the peer check's answer at once: without this it
    // would wait for the acknowledgement of that answer.
    options.noDelay = true;
    DialedSocket socket;
    switch (dial_platform(record, platform.c_str(), platformPort, options, &socket)) {
    case DIAL_OK:
        break;
    case DIAL_RESOLVE_FAILED:
    case DIAL_SOCKET_FAILED:
        // open_far_target stops retrying on this result, while FAILED and REFUSED are retried.
        return FAR_TARGET_NO_SOCKET;
    default:
        return FAR_TARGET_FAILED;
    }
    int result = FAR_TARGET_FAILED;
    // One buffer holds the request and then the reply, which overwrites it.
    uint8_t frame[kReplyCapacity];
    uint32_t length = 0;
    const size_t requestLength = build_far_target_request(frame, sizeof(frame), cloudId, address, port);
    // Each step runs only when the one before it succeeded; any failure leaves the result at
    // FAILED.
    if (tcp_sec_verify(socket.fd) == 0 && send_data(socket.fd, frame, requestLength) == 0 &&
        RecvData(socket.fd, frame, sizeof(frame), &length) == 0) {
        // The body starts after the 4-byte length at the start of the frame.
        const int64_t answer = parse_far_target_reply(frame + 4, length);
        // Example: a reply that is not command 62 gives -1 and so REFUSED, and result 100 also
        // gives REFUSED. Any other result, 0 or 7 alike, counts as OPENED.
        result = answer < 0 || answer == kRefused ? FAR_TARGET_REFUSED : FAR_TARGET_OPENED;
    }
    close_socket(socket.fd);
    if (result != FAR_TARGET_OPENED) {
        std::printf("calvora.rdp\ncallserver|%s:%u not opened (%d).\n", address, port, result);
    }
    return result;
}
