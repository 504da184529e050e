// Opening the agent connection and reading its frames.
#include <cstdio>
#include <string>

#include "engine/agent/AgentConnection.h"
#include "engine/agent/AgentFrameReader.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/ConnectionEnd.h"
#include "engine/core/LittleEndian.h"
#include "engine/core/RecordText.h"
#include "engine/net/ProtocolConstants.h"
#include "engine/net/SendSlot.h"
#include "engine/net/SocketIo.h"
#include "engine/platform/PlatformDial.h"
#include "engine/relay/RelayMessages.h"
#include "engine/relay/RelayPeers.h"

namespace {

constexpr int kSocketBufferSize = 64240;
constexpr uint32_t kGreetingAnswer = 1;

// The gateway's greeting exchange: "QJW1", answered by u32 1.
bool greet_gateway(RdpClientObject* record, int fd)
{
    // The four greeting bytes go through the same locked frame send that other threads use.
    if (send_agent_frame(record, fd, reinterpret_cast<const uint8_t*>(protocol::kGatewayAgentGreeting), 4) != 0) {
        return false;
    }
    uint8_t answer[4];
    if (recv_exact(fd, answer, sizeof(answer)) != 0) {
        return false;
    }
    // Any answer but 1 fails the greeting, and ConnectServer then closes the socket.
    if (get_le32(answer) != kGreetingAnswer) {
        std::printf("calvora.rdp\nConnectServer|gateway answered %u to the greeting.\n", get_le32(answer));
        return false;
    }
    return true;
}

// The relay target frame naming the host's cs port; the relay forwards
// everything after it to the agent.
bool open_relay(RdpClientObject* record, int fd)
{
    uint8_t frame[64];
    const size_t length =
        build_relay_target_frame(frame, sizeof(frame), kRelayTargetAddress, static_cast<uint16_t>(record->GCsport));
    // The peer is announced before the target frame goes out. A failed send withdraws it again.
    if (!announceRelayPeer(record, fd)) {
        return false;
    }
    if (send_agent_frame(record, fd, frame, length) != 0) {
        withdrawRelayPeer(record, fd);
        return false;
    }
    return true;
}

} // namespace

// Gateway mode is chosen when GDesSvrIp is non-empty: dial that host and GDesPort, then greet.
// Otherwise dial the local relay address on GListenPort and send the relay target frame. Every
// failure leaves GSock at -1 and returns 1.
int ConnectServer(RdpClientObject* record)
{
    std::string host;
    uint16_t port;
    bool gatewayMode;
    {
        // The choice is made and copied under GLock. The dial then works from the local copies
        // without holding the lock.
        CriticalSectionGuard guard(record->GLock);
        gatewayMode = record->GDesSvrIp[0] != '\0';
        host = gatewayMode ? record->GDesSvrIp : kRelayTargetAddress;
        port = gatewayMode ? record->GDesPort : record->GListenPort;
        copyText(record->GBufSvrIp, host.c_str());
        record->GSvrPort = port;
    }
    const AgentTuning& tuning = agentTuning();
    DialOptions options;
    options.attempts = tuning.connectAttempts;
    options.pauseMs = tuning.connectPauseMs;
    options.connectTimeoutMs = tuning.connectTimeoutMs;
    options.ioTimeoutMs = tuning.ioTimeoutMs;
    options.noDelay = true;
    options.bufferSize = kSocketBufferSize;
    options.useProxy = false;
    // GSock is given to the dialer to publish the new socket in. Both failure paths below reset it
    // to -1.
    options.publish = &record->GSock;
    DialedSocket socket;
    if (dial_platform(record, host.c_str(), port, options, &socket) != DIAL_OK) {
        std::printf("calvora.rdp\nConnectServer|no connection to %s:%u.\n", host.c_str(), port);
        record->GSock.store(-1);
        return 1;
    }
    const bool opened = gatewayMode ? greet_gateway(record, socket.fd) : open_relay(record, socket.fd);
    if (!opened) {
        // A dialed socket whose greeting or relay frame failed is closed here, not left open.
        close_socket(socket.fd);
        record->GSock.store(-1);
        return 1;
    }
    return 0;
}

// The receive buffer and its capacity are written back every time, because a read may have moved
// it with realloc.
int ReplyFromServer(RdpClientObject* record, AgentProgress& progress)
{
    AgentReceiveBuffer buffer{record->GRcvBuf, record->GRcvBufSize};
    uint32_t n = 0;
    const AgentFrameRead read = read_agent_frame(record->GSock.load(), buffer, &n);
    record->GRcvBuf = buffer.bytes;
    record->GRcvBufSize = buffer.capacity;
    if (read != AGENT_FRAME_READ) {
        // A skipped frame counts as success, so the caller's loop goes on reading. Only a failed
        // read returns 1.
        return read == AGENT_FRAME_SKIPPED ? 0 : 1;
    }
    // The command is the little-endian u16 right after the length. The reader guarantees N ≥ 2, so
    // both bytes are present. For example, the bytes 0x0B 0x01 give 267.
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
    // The session end sets GToExit to 2 and marks the connection ended. It still returns 0.
    case protocol::CMD_SESSION_ENDED:
        std::printf("calvora.rdp\nReplyFromServer|the host ended the session.\n");
        record->GToExit.store(2);
        markConnectionEnded(record);
        break;
    // An unknown command is ignored; its frame has already been consumed.
    default:
        break;
    }
    return 0;
}
