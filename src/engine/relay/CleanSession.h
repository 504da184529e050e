// The clean-session request: before the first relayed RDP connection opens
// its data connection, the host's session service is asked (through the
// relay, like any local connection) to clear what an earlier session of
// this user left behind. Nothing is reported; a failure is only logged.
#pragma once

#include "engine/core/RdpClientObject.h"

void CleanSession(RdpClientObject* record);
