// WLog tags of the engine: its RDP client glue and its custom channels.
#pragma once

#include <winpr/wlog.h>

#define RDP_CLIENT_TAG "com.winpr.client"
#define CUSTOM_CHANNELS_TAG "com.freerdp.channels.nimbrel.client"
