// Log tag of the engine's RDP client glue.
#pragma once

#include <winpr/wlog.h>

#define RDP_CLIENT_TAG "com.winpr.client"
