#pragma once

// The limits of every transfer. The built-in values are the service's; tests
// shorten them so that a stalled server is noticed in a second or two.
struct TransportLimits {
    long totalTimeoutMs = 30000;
    long connectTimeoutMs = 30000;
    long lowSpeedLimitBytesPerSec = 10;
    long lowSpeedTimeSec = 30; // libcurl counts this one in whole seconds

    // The limits that transfers starting now use.
    static TransportLimits current();
    static void set(const TransportLimits& limits);
};
