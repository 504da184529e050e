// The relay-mode half of the listen thread: opening the local relay
// listener, starting the cloud connection once it listens, accepting the
// local connections until the connection ends, closing the listener and
// reporting its failure code. The relay module provides it; until that
// module is linked in, a stand-in starts the cloud connection without a
// listener.
#pragma once

#include "engine/core/RdpClientObject.h"

void serveRelayListener(RdpClientObject* record);
