// The frames of platform selection: probe request 55 and answer 56,
// discovery request 77 and reply 78. Builders write whole frames (length
// field included) and return their size, 0 when they do not fit; parsers
// take the frame body (after the length field).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/PlatformLists.h"

struct ProbeRequest {
    std::string group;
    std::string localIp;
    std::string hostName;
    std::string serial;
    std::string deviceInfo;
};

size_t build_probe_request(uint8_t* buffer, size_t capacity, const ProbeRequest& request);

// Probe answer status values.
enum : int32_t {
    PROBE_STATUS_OK = 0,
    PROBE_STATUS_OK_NO_FIELDS = 1,
    PROBE_STATUS_OFFLINE = 10,
};

// Fills `answer` (its entry, elapsed time and link stay as they were) and
// returns 0; or the failure code: offline (2) for status 10, other failure
// (3) for a wrong command or any other status.
int parse_probe_answer(const uint8_t* body, size_t length, tagCLDPLTCONN_* answer);

size_t build_discovery_request(uint8_t* buffer, size_t capacity, const std::string& group);

// The X value of a reply that lists bare addresses.
inline constexpr int64_t kDiscoveryAddressList = -1;

// A new reply (owned by the caller) and 0; or the failure code with `*reply`
// null: offline (2) for a reply with no entries, other failure (3) for a
// wrong command. The entry count is bounded by the bytes present, so a
// count larger than the frame only yields the entries it really holds.
int parse_discovery_reply(const uint8_t* body, size_t length, tagDYNPLTREP_** reply);
