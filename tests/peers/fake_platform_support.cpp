/*
 * Holds the timing and socket helpers the fakes share. They are a millisecond steady clock, sleeps
 * and waits that check a stop flag every few milliseconds, and dotted-IPv4 encoding.
 */
#include "peers/fake_platform_support.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "peers/platform_listener.h"

namespace peers {

int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool pauseUnlessStopped(int ms, const std::atomic<bool>& stop)
{
    // For ms of zero or less the loop is skipped, and the result is just !stop.
    const int64_t until = steadyMs() + ms;
    while (steadyMs() < until) {
        if (stop) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Checked again at the end, so a stop raised during the last 2 ms step still reports false.
    return !stop;
}

bool clientReadable(PeerConnection& c, int timeoutMs)
{
    struct pollfd p = {c.fd(), POLLIN, 0};
    // A negative descriptor returns false without polling.
    return c.fd() >= 0 && poll(&p, 1, timeoutMs) > 0;
}

void holdUntilClientLeaves(PeerConnection& c, const std::atomic<bool>& stop)
{
    while (!stop && c.fd() >= 0) {
        if (!clientReadable(c, 20)) {
            continue;
        }
        uint8_t byte;
        // Peeking first tells an orderly close (0) or an error apart from data. The byte is then
        // consumed with readRaw and dropped.
        if (recv(c.fd(), &byte, 1, MSG_PEEK) <= 0) {
            return;
        }
        c.readRaw(1, 0);
    }
}

PeerEncoder& putIpv4(PeerEncoder& e, const std::string& dotted)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Fields sscanf cannot read stay 0, and each field is cut to 8 bits, so "10.0.0" gives
    // 10.0.0.0.
    std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    return e.ipv4(static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c), static_cast<uint8_t>(d));
}

} // namespace peers
