/*
 * Checks a gateway by sending the check text over a direct, single-attempt connection and judging
 * the fixed-size answer; threadproc_callgatway runs that check on its own thread and leaves the
 * result code in GGatewayRet for a waiting caller to poll.
 */
#include "engine/platform/GatewayCheck.h"

#include <cstring>
#include <memory>

#include "engine/net/ProtocolConstants.h"
#include "engine/net/SocketIo.h"
#include "engine/platform/PlatformDial.h"
#include "engine/platform/SelectionTuning.h"

namespace {

// A gateway may also answer with its MAC-style id, "xx-xx-xx-xx-xx-xx".
constexpr size_t kGatewayIdLength = 17;

} // namespace

bool gateway_answer_passes(const std::string& text)
{
    if (text == protocol::kGatewayCheckReply) {
        return true;
    }
    // Only the length and one hyphen are checked, so any 17-character text containing a hyphen
    // passes.
    return text.size() == kGatewayIdLength && text.find('-') != std::string::npos;
}

int callgateway(const char* address, uint16_t port)
{
    const SelectionTuning& tuning = selectionTuning();
    DialOptions options;
    options.attempts = 1;
    options.connectTimeoutMs = tuning.requestTimeoutMs;
    options.ioTimeoutMs = tuning.requestTimeoutMs;
    options.useProxy = false;
    DialedSocket socket;
    // Dial failures are folded into the check's codes: resolve, socket and socket-option failures
    // all become GATEWAY_RESOLVE_FAILED.
    switch (dial_platform(nullptr, address, port, options, &socket)) {
    case DIAL_OK:
        break;
    case DIAL_NOT_SOCKET:
        return GATEWAY_NOT_SOCKET;
    case DIAL_CONNECT_FAILED:
    case DIAL_ABANDONED:
        return GATEWAY_CONNECT_FAILED;
    default:
        return GATEWAY_RESOLVE_FAILED;
    }

    int result = GATEWAY_OK;
    // One byte more than the block and zero-filled, so the answer read as text always ends inside
    // the buffer even when all kRawBlockSize bytes are non-zero.
    uint8_t answer[protocol::kRawBlockSize + 1] = {};
    if (send_data(socket.fd, protocol::kGatewayCheck, std::strlen(protocol::kGatewayCheck)) != 0) {
        result = GATEWAY_SEND_FAILED;
    } else {
        const int rc = recv_exact(socket.fd, answer, protocol::kRawBlockSize);
        if (rc == 1) {
            result = GATEWAY_CLOSED;
        } else if (rc != 0) {
            result = GATEWAY_RECV_ERROR;
        } else if (!gateway_answer_passes(reinterpret_cast<const char*>(answer))) {
            result = GATEWAY_UNEXPECTED;
        }
    }
    // Reached on every path after a successful dial, so the socket is closed whatever the answer
    // was.
    close_socket(socket.fd);
    return result;
}

void threadproc_callgatway(GatewayWork* item)
{
    const std::unique_ptr<GatewayWork> work(item);
    work->record->GGatewayRet.store(callgateway(work->address.c_str(), work->port));
}
