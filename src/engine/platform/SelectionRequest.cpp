/*
 * Runs one probe or discovery exchange over a fresh TCP connection, maps each failing step to its
 * outcome code, and then records the outcome against the pass under GLock. Both functions compare
 * the caller's generation with GProbeGen, which the dial also watches. A request whose pass has
 * moved on is therefore dropped instead of counted.
 */
#include "engine/platform/SelectionRequest.h"

#include <cstdio>

#include "engine/api/CalvoraEvents.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/net/PeerCheck.h"
#include "engine/net/SocketIo.h"
#include "engine/platform/SelectionTuning.h"

namespace {

constexpr int kRequestConnectAttempts = 3;

// Failing to resolve the host or to create or set up the socket counts as a local network error.
// An abandoned dial becomes kRequestAbandoned, and every other dial failure counts as a failed
// platform connection.
int dial_failure_code(DialResult result)
{
    switch (result) {
    case DIAL_RESOLVE_FAILED:
    case DIAL_SOCKET_FAILED:
    case DIAL_SOCKOPT_FAILED:
        return CMD_CODE_LOCAL_NETWORK_ERROR;
    case DIAL_ABANDONED:
        return kRequestAbandoned;
    default:
        return CMD_CODE_PLATFORM_CONNECT_FAILED;
    }
}

} // namespace

int run_selection_request(RdpClientObject* record, const char* who, const char* host, uint16_t port, int32_t generation,
                          const RequestBuilder& build, uint8_t (&reply)[kSelectionReplyCapacity], uint32_t* bodyLength)
{
    const SelectionTuning& tuning = selectionTuning();
    DialOptions options;
    options.attempts = kRequestConnectAttempts;
    options.pauseMs = tuning.connectPauseMs;
    options.connectTimeoutMs = tuning.requestTimeoutMs;
    options.ioTimeoutMs = tuning.requestTimeoutMs;
    options.passCounter = &record->GProbeGen;
    options.generation = generation;
    // The request follows the peer check's answer at once: without this it
    // would wait for the acknowledgement of that answer.
    options.noDelay = true;
    DialedSocket socket;
    const DialResult dialed = dial_platform(record, host, port, options, &socket);
    if (dialed == DIAL_NOT_SOCKET) {
        std::printf("%s, connect fail(WSAENOTSOCK).\n", who);
    }
    if (dialed != DIAL_OK) {
        return dial_failure_code(dialed);
    }

    int code = 0;
    uint8_t request[RDP_SNDBUF_SIZE];
    // The peer check runs before the request is built; a failed check is reported as a send
    // failure.
    if (tcp_sec_verify(socket.fd) != PEER_CHECK_OK) {
        code = CMD_CODE_PLATFORM_SEND_FAILED;
    } else if (const size_t length = build(socket, request, sizeof(request)); length == 0) {
        code = CMD_CODE_CLOUD_SERVER_FAILED;
    } else if (send_data(socket.fd, request, length) != 0) {
        code = CMD_CODE_PLATFORM_SEND_FAILED;
    } else if (RecvData(socket.fd, reply, sizeof(reply), bodyLength) != 0) {
        code = CMD_CODE_PLATFORM_RECV_FAILED;
    }
    // Reached on every path after a successful dial, so the socket is closed whether or not the
    // exchange succeeded.
    close_socket(socket.fd);
    return code;
}

bool record_request_outcome(RdpClientObject* record, int32_t generation, int code,
                            const std::function<void()>& onSuccess)
{
    // Checked once without the lock to skip the lock cheaply, then again under GLock, because the
    // pass can end between the two checks.
    if (code == kRequestAbandoned || record->GProbeGen.load() != generation) {
        return false;
    }
    CriticalSectionGuard guard(record->GLock);
    if (record->GProbeGen.load() != generation) {
        return false;
    }
    // onSuccess runs only for a pass that is still current; a failure only adds to the count and
    // keeps the latest code.
    if (code == 0) {
        onSuccess();
    } else {
        ++record->GProbeFailCnt;
        record->GProbeLastErr = code;
    }
    return true;
}
