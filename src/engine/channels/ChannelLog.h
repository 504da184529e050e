// Log tag shared by the custom channels.
#pragma once

#include <winpr/wlog.h>

#define CUSTOM_CHANNELS_TAG "com.freerdp.channels.nimbrel.client"
