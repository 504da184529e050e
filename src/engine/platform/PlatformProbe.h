// The probe of one platform entry (request 55, answer 56), run on a detached
// thread per entry by the probe pass.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/RdpClientObject.h"

// The work of one probe thread: its own copies of the entry's address and
// port (the entry itself is only named in the answer).
struct ProbeWork {
    RdpClientObject* record;
    tagCLDPLTADDR_* entry;
    std::string address;
    uint16_t port;
    int32_t generation;
};

// Local IPv4 text sent by a client whose connection is not IPv4.
inline constexpr const char kPlaceholderLocalIp[] = "192.168.1.100";

// Takes ownership of the work item (frees it first).
void threadproc_callcldsrv(ProbeWork* work);
