/*
 * Builds and parses the selection frames with the FrameWriter/FrameReader helpers. Requests are
 * written field by field in wire order. Replies are read back in that same order, either into a
 * probe answer or into a newly allocated discovery reply whose platform entries form a linked
 * list. Each parser checks the command code first, so a frame of another command gives the
 * other-failure code 3.
 */
#include "engine/platform/SelectionMessages.h"

#include <cstdio>
#include <new>

#include "engine/api/CalvoraEvents.h"
#include "engine/net/Framing.h"
#include "engine/net/ProtocolConstants.h"

namespace {

constexpr size_t kIpv4FieldSize = 4;
constexpr size_t kPortFieldSize = 2;
constexpr size_t kStringCountSize = 4;
constexpr size_t kEntryNameCapacity = 32;

// Whether a whole entry still lies inside the frame: IPv4 and port, after
// the name string for a named entry. A cut-off entry is not taken.
bool entry_fits(const FrameReader& r, bool addressList)
{
    // A bare-address entry is IPv4 plus port, 6 bytes; a named entry adds a 4-byte length and that
    // many name bytes, so a 5-byte name needs 15.
    size_t need = kIpv4FieldSize + kPortFieldSize;
    if (!addressList) {
        if (frame_remaining(r) < kStringCountSize) {
            return false;
        }
        // A copy of the reader, so reading the name length here leaves the caller's position on
        // that length.
        FrameReader peek = r;
        need += kStringCountSize + static_cast<size_t>(read_int(peek));
    }
    return frame_remaining(r) >= need;
}

} // namespace

size_t build_probe_request(uint8_t* buffer, size_t capacity, const ProbeRequest& r)
{
    FrameWriter w = frame_begin(buffer, capacity);
    // Fields follow in wire order; the zero, -1 and empty fields are sent as these constants.
    write_short(w, protocol::CMD_PROBE);
    write_int64(w, 0);
    write_string(w, r.group.c_str());
    write_int(w, 0);
    write_int64(w, -1);
    write_string(w, r.localIp.c_str());
    write_string(w, "");
    write_string(w, "");
    write_string(w, r.hostName.c_str());
    write_string(w, r.serial.c_str());
    write_string(w, r.deviceInfo.c_str());
    return frame_end(w);
}

int parse_probe_answer(const uint8_t* body, size_t length, tagCLDPLTCONN_* answer)
{
    FrameReader r = frame_reader(body, length);
    if (read_ushort(r) != protocol::CMD_PROBE_REPLY) {
        return CMD_CODE_CLOUD_SERVER_FAILED;
    }
    // Two 64-bit fields come before the status and are not used.
    read_int64(r);
    read_int64(r);
    const int32_t status = static_cast<int32_t>(read_int(r));
    if (status == PROBE_STATUS_OFFLINE) {
        return CMD_CODE_CLOUD_SERVER_OFFLINE;
    }
    if (status != PROBE_STATUS_OK && status != PROBE_STATUS_OK_NO_FIELDS) {
        return CMD_CODE_CLOUD_SERVER_FAILED;
    }
    // Cleared before the early return, so a status 1 answer leaves flags, ports and strings at
    // zero and empty.
    answer->flags = 0;
    answer->second = 0;
    answer->gatewayIp[0] = '\0';
    answer->gatewayPort = 0;
    answer->group[0] = '\0';
    answer->csPort = 0;
    if (status == PROBE_STATUS_OK_NO_FIELDS) {
        return 0;
    }
    // Four 32-bit fields before `second` are skipped.
    for (int i = 0; i < 4; ++i) {
        read_int(r);
    }
    answer->second = read_int(r);
    answer->flags = read_int(r);
    read_string(r, answer->gatewayIp, sizeof(answer->gatewayIp));
    answer->gatewayPort = read_ushort(r);
    read_string(r, answer->group, sizeof(answer->group));
    answer->csPort = read_ushort(r);
    return 0;
}

size_t build_discovery_request(uint8_t* buffer, size_t capacity, const std::string& group)
{
    FrameWriter w = frame_begin(buffer, capacity);
    write_short(w, protocol::CMD_DISCOVERY);
    write_int64(w, 0);
    write_short(w, 0);
    write_string(w, group.c_str());
    return frame_end(w);
}

int parse_discovery_reply(const uint8_t* body, size_t length, tagDYNPLTREP_** out)
{
    *out = nullptr;
    FrameReader r = frame_reader(body, length);
    if (read_ushort(r) != protocol::CMD_DISCOVERY_REPLY) {
        return CMD_CODE_CLOUD_SERVER_FAILED;
    }
    read_int64(r);
    // x decides the layout: -1 means bare addresses preceded by a wanted count; any other value
    // means named entries, and x becomes the reply's weight.
    const int64_t x = read_int64(r);
    // Nothrow, so a failed allocation is reported as code 3 instead of being thrown.
    auto* reply = new (std::nothrow) tagDYNPLTREP_{};
    if (!reply) {
        return CMD_CODE_CLOUD_SERVER_FAILED;
    }
    const bool addressList = x == kDiscoveryAddressList;
    if (addressList) {
        reply->wanted = read_ushort(r);
    }
    // Signed, as the field is read: a count with its top bit set is no count.
    const int count = read_short(r);
    int added = 0;
    // Stops at the count or at the first entry that would run past the frame, whichever comes
    // first; a negative count runs no iteration and ends as offline.
    for (int i = 0; i < count && entry_fits(r, addressList); ++i) {
        char name[kEntryNameCapacity];
        if (addressList) {
            // Bare addresses get names from their position: Dyn00000, Dyn00001 and so on.
            std::snprintf(name, sizeof(name), "Dyn%05d", i);
        } else {
            read_string(r, name, sizeof(name));
        }
        char address[16];
        read_ipv4(r, address, sizeof(address));
        const uint16_t port = read_ushort(r);
        tagCLDPLTADDR_* entry = newPlatformEntry(name, address, port);
        // A failed entry allocation keeps the entries added so far; the reply is still returned if
        // there are any.
        if (!entry) {
            break;
        }
        appendPlatformEntry(&reply->entries, entry);
        ++added;
    }
    // Frees the reply and its empty list, so the caller gets null with code 2.
    if (added == 0) {
        freeDiscoveryReplies(reply);
        return CMD_CODE_CLOUD_SERVER_OFFLINE;
    }
    // For an address list the weight is the number of entries kept, e.g. 3 when only three of five
    // listed addresses fit in the frame.
    reply->weight = addressList ? added : x;
    *out = reply;
    return 0;
}
