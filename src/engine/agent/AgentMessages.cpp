/*
 * Builds the frames the engine sends to the host agent and reads the agent's replies, each as one
 * FrameWriter or FrameReader pass over a caller's buffer. Most requests start with the command
 * short and a zero int, then strings or 20-byte fixed texts; the builder returns what frame_end
 * gives. The reply readers skip the command and that int, then take the fields in the agent's
 * order. The application list is read record by record from a cursor, and an icon reply points
 * into the frame instead of copying.
 */
#include "engine/agent/AgentMessages.h"

#include <cstring>
#include <string>

#include "engine/net/Framing.h"
#include "engine/net/ProtocolConstants.h"

namespace {

// A body of 6 bytes holds only the command and the int, with no key or icon.
constexpr size_t kMinIconBody = 6;
// Command and the ignored d of the replies.
constexpr size_t kReplyHead = 6;

} // namespace

size_t build_logon_request(uint8_t* out, size_t capacity, const LogonFields& f)
{
    // A null serial number or product user id counts as empty. For example, 100 plus 40 bytes
    // gives 140, and only the first 127 are kept.
    std::string serial = std::string(f.serialNumber ? f.serialNumber : "") + (f.productUserId ? f.productUserId : "");
    if (serial.size() > kAgentSerialMax) {
        serial.resize(kAgentSerialMax);
    }
    FrameWriter w = frame_begin(out, capacity);
    write_short(w, protocol::CMD_LOGON);
    write_int(w, 0);
    write_fixed_text(w, f.user, kAgentFixedText);
    write_fixed_text(w, f.password, kAgentFixedText);
    // An empty text fills the third fixed slot after the user and password.
    write_fixed_text(w, "", kAgentFixedText);
    write_string(w, serial.c_str());
    write_int(w, 0);
    write_int(w, static_cast<uint32_t>(f.deskMode));
    write_string(w, f.deskSign);
    write_string(w, f.deskTime);
    write_string(w, f.deskUserId);
    write_string(w, f.deskConnId);
    write_string(w, f.deskRand);
    // The desk password is appended only for mode 1. In any other mode the frame ends after
    // deskRand.
    if (f.deskMode == 1) {
        write_string(w, f.deskPassword);
    }
    return frame_end(w);
}

size_t build_app_list_request(uint8_t* out, size_t capacity, const char* sessionUser)
{
    FrameWriter w = frame_begin(out, capacity);
    write_short(w, protocol::CMD_APP_LIST_REQUEST);
    write_int(w, 0);
    write_string(w, sessionUser);
    return frame_end(w);
}

size_t build_icon_request(uint8_t* out, size_t capacity, const char* iconKey)
{
    FrameWriter w = frame_begin(out, capacity);
    write_short(w, protocol::CMD_ICON_REQUEST);
    write_int(w, 0);
    write_string(w, iconKey);
    return frame_end(w);
}

size_t build_agent_heartbeat(uint8_t* out, size_t capacity, const char* sessionUser)
{
    FrameWriter w = frame_begin(out, capacity);
    // The heartbeat has no zero int after its command, unlike the other requests.
    write_short(w, protocol::CMD_AGENT_HEARTBEAT);
    write_string(w, sessionUser);
    return frame_end(w);
}

size_t build_agent_logoff(uint8_t* out, size_t capacity, const char* sessionUser)
{
    FrameWriter w = frame_begin(out, capacity);
    write_short(w, protocol::CMD_LOGOFF);
    write_int(w, 0);
    // Log-off carries the user as a 20-byte fixed text, whereas the heartbeat and the list request
    // carry it as a string.
    write_fixed_text(w, sessionUser, kAgentFixedText);
    return frame_end(w);
}

void parse_logon_reply(const uint8_t* body, size_t length, LogonReplyFields* out)
{
    // The output is zeroed first, so any field the reader does not fill reads as zero or empty.
    std::memset(out, 0, sizeof(*out));
    FrameReader r = frame_reader(body, length);
    read_ushort(r);
    read_int(r);
    // The status byte is sign-extended: 0xFF becomes -1, and only 0 means accepted.
    out->status = static_cast<int8_t>(read_byte(r));
    read_string(r, out->initProgram, sizeof(out->initProgram));
    read_string(r, out->csServer, sizeof(out->csServer));
    out->csPort = static_cast<int32_t>(read_int(r));
    read_string(r, out->appServer, sizeof(out->appServer));
    read_string(r, out->smsCode, sizeof(out->smsCode));
    read_string(r, out->domain, sizeof(out->domain));
    read_string(r, out->sessionUser, sizeof(out->sessionUser));
    read_string(r, out->sessionPassword, sizeof(out->sessionPassword));
    out->rdpPort = read_ushort(r);
    out->sessionPort = read_ushort(r);
}

AppListReader app_list_reader(const uint8_t* body, size_t length)
{
    // A body shorter than its head gives an empty cursor, so the first next_app_record returns
    // false.
    if (length < kReplyHead) {
        return {body + length, body + length};
    }
    return {body + kReplyHead, body + length};
}

bool next_app_record(AppListReader& list, AppRecord* out)
{
    if (list.cur >= list.end) {
        return false;
    }
    FrameReader r = frame_reader(list.cur, static_cast<size_t>(list.end - list.cur));
    char flag[256];
    read_string(r, flag, sizeof(flag));
    // Only the exact text "1" marks the default; for example, "01" or "true" does not.
    out->isDefault = std::strcmp(flag, "1") == 0;
    read_string(r, out->name, sizeof(out->name));
    read_string(r, out->path, sizeof(out->path));
    read_string(r, out->iconKey, sizeof(out->iconKey));
    read_string(r, out->startParam, sizeof(out->startParam));
    list.cur = r.cur;
    return true;
}

bool parse_icon_reply(const uint8_t* body, size_t length, IconReply* out)
{
    // A body of 6 bytes or fewer is rejected before any read.
    if (length <= kMinIconBody) {
        return false;
    }
    FrameReader r = frame_reader(body, length);
    read_ushort(r);
    read_int(r);
    read_string(r, out->key, sizeof(out->key));
    const uint32_t count = read_int(r);
    const size_t present = frame_remaining(r);
    out->bytes = r.cur;
    // The length is clamped to the bytes actually in the frame. For example, a count of 1000 with
    // 600 bytes left gives 600.
    out->length = count < present ? count : present;
    return true;
}
