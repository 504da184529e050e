// Opening the agent connection and reading its frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/agent/AgentConnection.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/ConnectionEnd.h"
#include "engine/core/RecordText.h"
#include "engine/net/ProtocolConstants.h"
#include "engine/net/SendSlot.h"
#include "engine/net/SocketIo.h"
#include "engine/platform/PlatformDial.h"
#include "engine/relay/RelayMessages.h"
#include "engine/relay/RelayPeers.h"

namespace {

constexpr int kSocketBufferSize = 64240;
// The largest frame kept (length field included); longer ones are skipped.
constexpr uint64_t kMaxAgentFrame = 5242880;
// A length that reads as negative is no frame at all: the stream is lost.
constexpr uint32_t kGarbageLength = 0x80000000u;
constexpr uint32_t kGreetingAnswer = 1;

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The gateway's greeting exchange: "QJW1", answered by u32 1.
bool greet_gateway(RdpClientObject* record, int fd)
{
    if (send_agent_frame(record, fd, reinterpret_cast<const uint8_t*>(protocol::kGatewayAgentGreeting), 4) != 0)
        return false;
    uint8_t answer[4];
    if (recv_exact(fd, answer, sizeof(answer)) != 0)
        return false;
    if (le32(answer) != kGreetingAnswer) {
        std::printf("calvora.rdp\nConnectServer|gateway answered %u to the greeting.\n", le32(answer));
        return false;
    }
    return true;
}

// The relay target frame naming the host's cs port; the relay forwards
// everything after it to the agent.
bool open_relay(RdpClientObject* record, int fd)
{
    uint8_t frame[64];
    const size_t length = build_relay_target_frame(
        frame, sizeof(frame), kRelayTargetAddress, static_cast<uint16_t>(record->GCsport));
    if (!announceRelayPeer(record, fd))
        return false;
    if (send_agent_frame(record, fd, frame, length) != 0) {
        withdrawRelayPeer(record, fd);
        return false;
    }
    return true;
}

// Reads and drops `length` bytes.
int skip_bytes(int fd, uint64_t length)
{
    uint8_t sink[4096];
    while (length > 0) {
        const size_t n = length < sizeof(sink) ? static_cast<size_t>(length) : sizeof(sink);
        if (recv_exact(fd, sink, n) != 0)
            return 1;
        length -= n;
    }
    return 0;
}

} // namespace

int ConnectServer(RdpClientObject* record)
{
    std::string host;
    uint16_t port;
    {
        CriticalSectionGuard guard(record->GLock);
        const bool gatewayMode = record->GDesSvrIp[0] != '\0';
        host = gatewayMode ? record->GDesSvrIp : kRelayTargetAddress;
        port = gatewayMode ? record->GDesPort : record->GListenPort;
        copyText(record->GBufSvrIp, host.c_str());
        record->GSvrPort = port;
    }
    const bool gatewayMode = host != kRelayTargetAddress;
    const AgentTuning& tuning = agentTuning();
    DialOptions options;
    options.attempts = tuning.connectAttempts;
    options.pauseMs = tuning.connectPauseMs;
    options.connectTimeoutMs = tuning.connectTimeoutMs;
    options.ioTimeoutMs = tuning.ioTimeoutMs;
    options.noDelay = true;
    options.bufferSize = kSocketBufferSize;
    options.useProxy = false;
    options.publish = &record->GSock;
    DialedSocket socket;
    if (dial_platform(record, host.c_str(), port, options, &socket) != DIAL_OK) {
        std::printf("calvora.rdp\nConnectServer|no connection to %s:%u.\n", host.c_str(), port);
        record->GSock.store(-1);
        return 1;
    }
    const bool opened = gatewayMode ? greet_gateway(record, socket.fd) : open_relay(record, socket.fd);
    if (!opened) {
        close_socket(socket.fd);
        record->GSock.store(-1);
        return 1;
    }
    return 0;
}

int ReplyFromServer(RdpClientObject* record, AgentProgress& progress)
{
    const int fd = record->GSock.load();
    uint8_t header[4];
    if (fd < 0 || recv_exact(fd, header, sizeof(header)) != 0)
        return 1;
    const uint32_t n = le32(header);
    if (n >= kGarbageLength) {
        std::printf("calvora.rdp\nReplyFromServer|frame length %u refused.\n", n);
        return 1;
    }
    // In 64 bits: N + 4 must not wrap for a length near 2^32.
    const uint64_t total = static_cast<uint64_t>(n) + 4;
    if (total > kMaxAgentFrame || n < 2)
        return skip_bytes(fd, n);
    if (static_cast<uint64_t>(record->GRcvBufSize) < total) {
        auto* grown = static_cast<uint8_t*>(std::realloc(record->GRcvBuf, static_cast<size_t>(total)));
        if (!grown)
            return 1;
        record->GRcvBuf = grown;
        record->GRcvBufSize = static_cast<int32_t>(total);
    }
    std::memcpy(record->GRcvBuf, header, sizeof(header));
    if (recv_exact(fd, record->GRcvBuf + 4, n) != 0)
        return 1;
    const uint16_t command = static_cast<uint16_t>(record->GRcvBuf[4] | record->GRcvBuf[5] << 8);
    switch (command) {
    case protocol::CMD_APP_LIST:
        AppLstReply(record, progress);
        break;
    case protocol::CMD_ICON_REPLY:
        ParseAppIcons(record);
        break;
    case protocol::CMD_LOGON_REPLY:
        LogonReply(record, progress);
        break;
    case protocol::CMD_SESSION_ENDED:
        std::printf("calvora.rdp\nReplyFromServer|the host ended the session.\n");
        record->GToExit.store(2);
        markConnectionEnded(record);
        break;
    default:
        break;
    }
    return 0;
}
