/*
 * Builds and reads the relay's frames with the shared FrameWriter and FrameReader, and each
 * builder returns frame_end's byte count. The fixed 64-byte header of a data connection is laid
 * out by hand, with little-endian fields at fixed offsets.
 */
#include "engine/relay/RelayMessages.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/core/LittleEndian.h"
#include "engine/net/Framing.h"
#include "engine/net/ProtocolConstants.h"

namespace {

constexpr size_t kUserNumberOffset = 8;
constexpr size_t kHeaderAddressOffset = 16;
constexpr size_t kHeaderAddressWidth = 15;

} // namespace

size_t build_relay_target_frame(uint8_t* out, size_t capacity, const char* address, uint16_t port)
{
    FrameWriter w = frame_begin(out, capacity);
    write_string(w, address);
    write_short(w, port);
    return frame_end(w);
}

RelayTarget parse_relay_target(const uint8_t* body, size_t length)
{
    // Starts zeroed, so any field the reader does not fill stays empty or 0.
    RelayTarget target{};
    FrameReader r = frame_reader(body, length);
    read_string(r, target.address, sizeof(target.address));
    target.port = read_ushort(r);
    return target;
}

size_t build_far_target_request(uint8_t* out, size_t capacity, int32_t cloudId, const char* address, uint16_t port)
{
    FrameWriter w = frame_begin(out, capacity);
    write_short(w, protocol::CMD_FAR_TARGET);
    write_int64(w, 0);
    write_int(w, static_cast<uint32_t>(cloudId));
    write_int64(w, 0);
    write_string(w, address);
    write_short(w, port);
    return frame_end(w);
}

int64_t parse_far_target_reply(const uint8_t* body, size_t length)
{
    FrameReader r = frame_reader(body, length);
    if (read_ushort(r) != protocol::CMD_FAR_TARGET_REPLY) {
        return -1;
    }
    // The reply's two 64-bit fields are skipped; the 32-bit field after them is the result.
    read_int64(r);
    read_int64(r);
    return read_int(r);
}

size_t build_clean_session_request(uint8_t* out, size_t capacity, const char* user)
{
    FrameWriter w = frame_begin(out, capacity);
    write_short(w, protocol::CMD_CLEAN_SESSION);
    write_int(w, 0);
    write_string(w, user);
    write_short(w, 0);
    return frame_end(w);
}

void build_cloudclt_header(uint8_t out[kCloudcltHeaderSize], const CloudcltFields& f)
{
    // Zeroing first leaves every byte not written below at 0, including the rest of the address
    // field.
    std::memset(out, 0, kCloudcltHeaderSize);
    std::memcpy(out, protocol::kDataConnection, 8);
    put_le32(out + 8, static_cast<uint32_t>(f.clientId));
    put_le32(out + 12, static_cast<uint32_t>(f.cloudId));
    if (f.targetAddress) {
        // At most 15 bytes are copied, into offsets 16 to 30, so a longer address is cut short and
        // cannot reach the port at offset 31.
        std::memcpy(out + kHeaderAddressOffset, f.targetAddress, strnlen(f.targetAddress, kHeaderAddressWidth));
    }
    put_le16(out + 31, f.targetPort);
    put_le16(out + 34, f.userNumber);
    put_le32(out + 36, protocol::kCloudcltConstant);
    out[40] = 1;
}

uint16_t relay_user_number(const char* sessionUser)
{
    // Names shorter than nine characters give 0. strnlen stops at 9, so only a length of 9 passes
    // the check.
    if (!sessionUser || strnlen(sessionUser, kUserNumberOffset + 1) <= kUserNumberOffset) {
        return 0;
    }
    long value = std::strtol(sessionUser + kUserNumberOffset, nullptr, 10);
    if (value > INT_MAX) {
        value = INT_MAX;
    }
    if (value < INT_MIN) {
        value = INT_MIN;
    }
    // Example: "abcdefgh70000" gives 70000 & 0xFFFF = 4464, and "abcdefgh-1" gives 65535.
    return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu);
}
