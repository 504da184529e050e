/*
 * Reads one agent frame: a 4-byte little-endian length N, then N body bytes. The header comes
 * first. A length with the top bit set fails the read. A frame that is too long or too short for a
 * command is read through and skipped. Any other frame goes into the caller's buffer, grown with
 * realloc to N+4, as header then body. The caller keeps the grown buffer for the next call.
 */
#include "engine/agent/AgentFrameReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/LittleEndian.h"
#include "engine/net/SocketIo.h"

namespace {

// Any length with the top bit set, which would read as negative, fails the read.
constexpr uint32_t kGarbageLength = 0x80000000u;

// Drains and discards the bytes in 4096-byte chunks. The first failed receive gives false, so the
// caller fails the read.
bool skip_bytes(int fd, uint64_t length)
{
    uint8_t sink[4096];
    while (length > 0) {
        const size_t n = length < sizeof(sink) ? static_cast<size_t>(length) : sizeof(sink);
        if (recv_exact(fd, sink, n) != 0) {
            return false;
        }
        length -= n;
    }
    return true;
}

} // namespace

AgentFrameRead read_agent_frame(int fd, AgentReceiveBuffer& buffer, uint32_t* bodyLength)
{
    uint8_t header[4];
    if (fd < 0 || recv_exact(fd, header, sizeof(header)) != 0) {
        return AGENT_FRAME_FAILED;
    }
    const uint32_t n = get_le32(header);
    if (n >= kGarbageLength) {
        std::printf("calvora.rdp\nReplyFromServer|frame length %u refused.\n", n);
        return AGENT_FRAME_FAILED;
    }
    // In 64 bits: N + 4 must not wrap for a length near 2^32.
    const uint64_t total = static_cast<uint64_t>(n) + 4;
    // For example, N=5242877 gives a total of 5242881, above the 5242880 limit, so it is skipped.
    // N=1 is skipped too, since it cannot hold a two-byte command.
    if (total > kMaxAgentFrame || n < 2) {
        return skip_bytes(fd, n) ? AGENT_FRAME_SKIPPED : AGENT_FRAME_FAILED;
    }
    // The buffer only ever grows. total is at most 5 MiB here, so it fits the int32 capacity.
    if (!buffer.bytes || static_cast<uint64_t>(buffer.capacity) < total) {
        auto* grown = static_cast<uint8_t*>(std::realloc(buffer.bytes, static_cast<size_t>(total)));
        if (!grown) {
            return AGENT_FRAME_FAILED;
        }
        buffer.bytes = grown;
        buffer.capacity = static_cast<int32_t>(total);
    }
    // The header is kept at offset 0 so that the handlers find N there.
    std::memcpy(buffer.bytes, header, sizeof(header));
    if (recv_exact(fd, buffer.bytes + 4, n) != 0) {
        return AGENT_FRAME_FAILED;
    }
    *bodyLength = n;
    return AGENT_FRAME_READ;
}
