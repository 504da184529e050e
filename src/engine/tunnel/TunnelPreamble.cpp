/*
 * Builds and exchanges the preamble written on a fresh upstream socket. build_tunnel_request lays
 * out either the short QJW6 form, when e is not zero, or the 123-byte QJW5 form with scrambled
 * MAC, app server and user texts. channel_info_req2 fills the fields from the record under GLock
 * and sends them, channel_info_rep2 reads the fixed reply under one deadline, and nimbrel_speed2
 * chains the two for gateway mode. OnCloudMode instead announces the socket as a relay peer and
 * sends the relay target frame.
 */
#include "engine/tunnel/TunnelPreamble.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/CalvoraRdp.h"
#include "engine/core/LittleEndian.h"
#include "engine/net/ProtocolConstants.h"
#include "engine/net/SocketIo.h"
#include "engine/relay/RelayMessages.h"
#include "engine/relay/RelayPeers.h"

namespace {

// Widths of the QJW5 text fields at offsets 6, 24 and 46. With the 6-byte header and the three
// 2-byte ports they reach offset 6+18+16+6+64 = 110, where a, b, c, d and e follow: 110+1+1+1+2+8
// = 123.
constexpr size_t kMacTextSize = 18;
constexpr size_t kAppServerWidth = 16;
constexpr size_t kUserWidth = 64;

// A text cut to `width - 1` bytes, zero-padded to `width`, scrambled.
void put_scrambled(uint8_t* p, const char* text, size_t width)
{
    // Zeroing first leaves the terminator and padding as zero bytes, which the scramble skips.
    // With width 18 at most 17 text bytes are copied, so at least one zero always follows the
    // text.
    std::memset(p, 0, width);
    if (text) {
        std::memcpy(p, text, strnlen(text, width - 1));
    }
    tunnel_scramble(p, width);
}

} // namespace

void tunnel_scramble(uint8_t* bytes, size_t length)
{
    // Zero bytes are skipped so padding stays zero; a byte smaller than the constant wraps modulo
    // 256 through the uint8_t cast.
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] != 0) {
            bytes[i] = static_cast<uint8_t>(bytes[i] - protocol::kTunnelSubtrahend);
        }
    }
}

size_t build_tunnel_request(uint8_t* out, const TunnelRequestFields& f)
{
    // All 123 bytes are zeroed even for the 19-byte form, so out must hold kTunnelRequestSize
    // bytes either way.
    std::memset(out, 0, kTunnelRequestSize);
    // QJW6 layout: 4-byte tag, length 19, a, b, c at 6 to 8, d little-endian at 9, e at 11 to 18,
    // giving 4+2+3+2+8 = 19.
    if (f.e != 0) {
        std::memcpy(out, protocol::kRelayTunnel, 4);
        put_le16(out + 4, kTunnelRequestQjw6Size);
        out[6] = f.a;
        out[7] = f.b;
        out[8] = f.c;
        put_le16(out + 9, f.d);
        put_le64(out + 11, f.e);
        return kTunnelRequestQjw6Size;
    }
    std::memcpy(out, protocol::kGatewayTunnel, 4);
    put_le16(out + 4, kTunnelRequestSize);
    put_scrambled(out + 6, protocol::kNoMacAddress, kMacTextSize);
    // Cut to 16 bytes without room for a terminator, as the gateway reads it.
    std::memset(out + 24, 0, kAppServerWidth);
    if (f.appServer) {
        std::memcpy(out + 24, f.appServer, strnlen(f.appServer, kAppServerWidth));
    }
    tunnel_scramble(out + 24, kAppServerWidth);
    // Ports are little-endian 16-bit values; the field at 44 stays zero.
    put_le16(out + 40, f.rdpPort);
    put_le16(out + 42, f.sessionPort);
    put_le16(out + 44, 0);
    put_scrambled(out + 46, f.user, kUserWidth);
    // The same a..e tail as the QJW6 form, here at bytes 110 to 122.
    out[110] = f.a;
    out[111] = f.b;
    out[112] = f.c;
    put_le16(out + 113, f.d);
    put_le64(out + 115, f.e);
    return kTunnelRequestSize;
}

int channel_info_req2(RdpClientObject* record, int fd, uint8_t a, uint8_t b, uint8_t c, uint16_t d, uint64_t e)
{
    std::printf("====entry===channel_info_req2===\r\n");
    // The texts are copied into local strings under GLock, so the request is built and sent
    // without holding the lock and without pointers into the record.
    TunnelRequestFields f{};
    std::string appServer;
    std::string user;
    {
        CriticalSectionGuard guard(record->GLock);
        appServer = record->GBufAppserver;
        user = record->GBufUsr;
        f.rdpPort = record->GRdpPort;
        f.sessionPort = record->GSessionPort;
    }
    f.appServer = appServer.c_str();
    f.user = user.c_str();
    f.a = a;
    f.b = b;
    f.c = c;
    f.d = d;
    f.e = e;
    std::printf("====channel info req2 g_buf_usr %s \r\n", user.c_str());
    uint8_t request[kTunnelRequestSize];
    // length is 19 or 123 depending on e; a send_data result other than 0 gives 1.
    const size_t length = build_tunnel_request(request, f);
    return send_data(fd, request, length) == 0 ? 0 : 1;
}

int channel_info_rep2(int fd, uint8_t* kind, uint64_t* value, int timeoutMs, int cancelFd)
{
    uint8_t reply[kTunnelReplySize];
    size_t got = 0;
    // One deadline covers every receive, so a partial reply followed by silence still ends once
    // timeoutMs has passed in total, not per recv.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got < sizeof(reply)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            return 1;
        }
        struct pollfd fds[2] = {{fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        // With cancelFd -1 only the socket is polled. poll waits only for the time left, e.g. a
        // 10000 ms bound with 4000 ms already spent waits at most 6000 ms.
        const int n = poll(fds, cancelFd >= 0 ? 2 : 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A poll time-out (0), a poll error, or a readable cancelFd all give 1; cancel wins even
        // when the socket is readable too.
        if (n <= 0 || (cancelFd >= 0 && (fds[1].revents & POLLIN))) {
            return 1;
        }
        const ssize_t r = recv(fd, reply + got, sizeof(reply) - got, 0);
        // The peer closed before all 9 bytes arrived.
        if (r == 0) {
            return 2;
        }
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return 1;
        }
        // Short reads accumulate until exactly 9 bytes: kind is byte 0 and value is bytes 1 to 8,
        // little-endian.
        got += static_cast<size_t>(r);
    }
    *kind = reply[0];
    *value = get_le64(reply + 1);
    return *value == 0 ? 3 : 0;
}

int nimbrel_speed2(RdpClientObject* record, int fd, int timeoutMs, int cancelFd)
{
    // This call sends the QJW5 form, since e is 0, with a=0, b=1, c=1, d=0.
    if (channel_info_req2(record, fd, 0, 1, 1, 0, 0) != 0) {
        return 1;
    }
    uint8_t kind = 0;
    uint64_t value = 0;
    const int rc = channel_info_rep2(fd, &kind, &value, timeoutMs, cancelFd);
    if (rc == 3) {
        std::printf("calvora.rdp\nnimbrel_speed2|the gateway answered kind %u with value 0.\n", kind);
    }
    // A reply with value 0 is logged but counts as done, like 0; results 1 and 2 from the reply
    // both become 2.
    return rc == 0 || rc == 3 ? 0 : 2;
}

int OnCloudMode(RdpClientObject* record, int fd)
{
    uint8_t frame[64];
    // The frame is built before the announce. After a failed send the socket is withdrawn again,
    // so the record is not left with an announced peer that never got its target.
    const size_t length = build_relay_target_frame(frame, sizeof(frame), kRelayTargetAddress, record->GRdpPort);
    if (!announceRelayPeer(record, fd)) {
        return 1;
    }
    if (send_data(fd, frame, length) != 0) {
        withdrawRelayPeer(record, fd);
        return 1;
    }
    return 0;
}
