/*
 * Builds and parses the cloud frames with Framing's writer and reader. Each builder begins a
 * frame, writes its u16 command and then its fields in a fixed order, and frame_end returns the
 * size. The parsers read the fields after the command in the order they arrive, discarding unused
 * strings into scratch buffers. The file also composes the public user text and picks the
 * forced-exit notice.
 */
#include "engine/cloud/CloudMessages.h"

#include "engine/net/ProtocolConstants.h"

namespace {

// Constants of the registration and user-name frames that the platform
// expects as they are.
constexpr int kRegistrationVersion = 101;
constexpr uint32_t kUserNameKind = 6;
// Sizes of the scratch buffers that absorb the strings the client discards.
constexpr size_t kIgnoredReplyText = 32;
constexpr size_t kIgnoredCommandText = 128;
constexpr size_t kPublicUserNameMax = 255;

} // namespace

size_t build_registration_request(uint8_t* buffer, size_t capacity, const RegistrationRequest& r)
{
    FrameWriter w = frame_begin(buffer, capacity);
    write_short(w, protocol::CMD_CLOUD_REGISTER);
    write_int64(w, 0);
    write_string(w, r.serial.c_str());
    write_string(w, r.group.c_str());
    write_string(w, r.localIp.c_str());
    write_short(w, r.localPort);
    write_short(w, 0);
    write_int(w, 0);
    write_short(w, kRegistrationVersion);
    write_short(w, 0);
    write_short(w, 0);
    return frame_end(w);
}

size_t build_conn_type(uint8_t* buffer, size_t capacity, int32_t clientId, int32_t connType)
{
    FrameWriter w = frame_begin(buffer, capacity);
    write_short(w, protocol::CMD_CONN_TYPE);
    // The client id is written twice: widened to 64 bits, then as 32 bits.
    write_int64(w, clientId);
    write_int(w, static_cast<uint32_t>(clientId));
    write_int(w, static_cast<uint32_t>(connType));
    return frame_end(w);
}

size_t build_user_name(uint8_t* buffer, size_t capacity, const std::string& serial, const std::string& userName)
{
    FrameWriter w = frame_begin(buffer, capacity);
    write_short(w, protocol::CMD_CLOUD_USER);
    write_int64(w, 0);
    write_int(w, 0);
    write_int(w, kUserNameKind);
    write_string(w, serial.c_str());
    write_string(w, userName.c_str());
    return frame_end(w);
}

size_t build_heartbeat(uint8_t* buffer, size_t capacity, int32_t clientId)
{
    FrameWriter w = frame_begin(buffer, capacity);
    write_short(w, protocol::CMD_CLOUD_HEARTBEAT);
    write_int(w, static_cast<uint32_t>(clientId));
    return frame_end(w);
}

RegistrationReply parse_registration_reply(FrameReader& r)
{
    RegistrationReply reply;
    char ignored[kIgnoredReplyText];
    // Every field is read in order, even the discarded ones, so each later read starts at its own
    // field.
    read_int64(r);
    reply.clientId = static_cast<int32_t>(read_int(r));
    reply.cloudId = static_cast<int32_t>(read_int(r));
    read_string(r, ignored, sizeof(ignored));
    read_short(r);
    read_string(r, ignored, sizeof(ignored));
    read_short(r);
    read_string(r, reply.secondProxy, sizeof(reply.secondProxy));
    read_short(r);
    read_short(r);
    return reply;
}

PlatformCommand parse_platform_command(FrameReader& r)
{
    PlatformCommand command;
    char ignored[kIgnoredCommandText];
    read_int64(r);
    command.subCommand = static_cast<int32_t>(read_int(r));
    read_int(r);
    read_string(r, ignored, sizeof(ignored));
    read_string(r, command.text, sizeof(command.text));
    return command;
}

std::string public_user_name(const char* user, const char* displayName, const char* productUserId)
{
    // A user "a", display name "b" and product user id "c" give "a(b)***c".
    std::string text = std::string(user) + "(" + displayName + ")***" + productUserId;
    // A longer text keeps only its first 255 bytes.
    if (text.size() > kPublicUserNameMax) {
        text.resize(kPublicUserNameMax);
    }
    return text;
}

const char* forced_exit_default_text(int32_t cloudMode)
{
    // cloudMode 0 picks the first notice; any other value picks the second.
    return cloudMode == 0 ? "当前客户端已被强制退出！" : "当前帐套已被强制退出！";
}
