// Stand-in for a build without the relay module: registration still runs,
// so the rest of the connection can be exercised in relay mode.
#include <cstdio>

#include "engine/cloud/CloudConnection.h"
#include "engine/listen/RelayListener.h"

__attribute__((weak)) void serveRelayListener(RdpClientObject* record)
{
    std::printf("calvora.rdp\nserveRelayListener|no relay in this build.\n");
    startCloudConnection(record);
}
