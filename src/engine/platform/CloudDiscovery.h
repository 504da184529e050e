// Discovery of the platform list through the service's cloud centres
// (request 77, reply 78), for a connection that was given no platform.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/RdpClientObject.h"

// Appends an entry for every built-in cloud centre whose name resolves (its
// first IPv4 address, the centre port) to GCldctraddr; returns how many.
int add_builtin_cloud_centres(RdpClientObject* record);

// The work of one discovery thread: its own copy of the centre entry.
struct DiscoveryWork {
    RdpClientObject* record;
    std::string name;
    std::string address;
    uint16_t port;
    int32_t generation;
};

// Takes ownership of the work item (frees it first).
void threadproc_getdynplt(DiscoveryWork* work);

// At most two attempts: first two neighbouring centres, then all the
// others. 0 and GCldpltaddr holding the entries of the heaviest reply (and
// GCldpltCnt its wanted answers); else the code raised: 10 no centre, 1 no
// reply in time or no usable entry, or the code of the requests' outcome;
// 100 (nothing raised) when the connection ended meanwhile.
int getdynplt(RdpClientObject* record);
