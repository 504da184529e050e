/*
 * Forwards one relayed connection on the client thread. The constructor makes three WinPR events
 * over the pair's descriptors. handles() and pollFds() offer either the events or the plain
 * descriptors for a wait, and pump() then runs the RelayedBytes steps. Once pump sees either side
 * end, open_ turns false, both sockets are shut down, and the wait sets come back empty from then
 * on.
 */
#include "engine/rdp/transport/RelayForwarder.h"

#include <winpr/handle.h>
#include <winpr/synch.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "engine/rdp/RdpLog.h"
#include "engine/rdp/transport/RelayedBytes.h"

namespace rdp {
namespace {

// One line for the end of a forwarded connection, which is otherwise
// silent: which way the bytes stopped, and why.
void logWhyItStopped(bool towardsFreeRdp, int error)
{
    // Zero errno means a read returned end of file rather than a failed call.
    if (error != 0) {
        WLog_INFO(RDP_CLIENT_TAG, "relay forwarding stopped: moving bytes from %s failed: %s",
                  towardsFreeRdp ? "the upstream to FreeRDP" : "FreeRDP to the upstream", std::strerror(error));
    } else {
        WLog_INFO(RDP_CLIENT_TAG, "relay forwarding stopped: %s",
                  towardsFreeRdp ? "the upstream closed" : "FreeRDP closed its socket");
    }
}

} // namespace

RelayForwarder::RelayForwarder(AdoptedPair pair) : pair_(std::move(pair))
{
    localReadable_ = CreateFileDescriptorEventA(nullptr, FALSE, FALSE, pair_.local, WINPR_FD_READ);
    localWritable_ = CreateFileDescriptorEventA(nullptr, FALSE, FALSE, pair_.local, WINPR_FD_WRITE);
    upstreamReadable_ = CreateFileDescriptorEventA(nullptr, FALSE, FALSE, pair_.upstream, WINPR_FD_READ);
    // If any event could not be made, the forwarder starts closed: handles and pollFds give
    // nothing and pump returns false.
    open_ = localReadable_ && localWritable_ && upstreamReadable_;
}

RelayForwarder::~RelayForwarder()
{
    // Only the events that were actually created are closed, since a failed
    // CreateFileDescriptorEventA leaves null.
    for (HANDLE h : {localReadable_, localWritable_, upstreamReadable_}) {
        if (h) {
            CloseHandle(h);
        }
    }
}

DWORD RelayForwarder::handles(HANDLE* out, DWORD room) const
{
    if (!open_ || room < 2) {
        return 0;
    }
    out[0] = localReadable_;
    // This gives backpressure. While bytes for FreeRDP are still pending, the wait is on room at
    // FreeRDP's socket instead of on more upstream data, so at most one chunk is ever held.
    out[1] = pair_.pendingToLocal.empty() ? upstreamReadable_ : localWritable_;
    return 2;
}

int RelayForwarder::pollFds(struct pollfd* out, int room) const
{
    if (!open_ || room < kMaxPollFds) {
        return 0;
    }
    out[0] = {pair_.local, POLLIN, 0};
    out[1] = pair_.pendingToLocal.empty() ? pollfd{pair_.upstream, POLLIN, 0} : pollfd{pair_.local, POLLOUT, 0};
    return kMaxPollFds;
}

bool RelayForwarder::pump()
{
    if (!open_) {
        return false;
    }
    // A step that ends the connection leaves errno as its failed call set
    // it, or untouched when the side it read from closed.
    errno = 0;
    // Pending bytes go out first so that newer upstream bytes cannot overtake them. The upstream
    // is read only if that flush succeeded.
    bool toFreeRdp = flushToLocal(pair_.local, &pair_.pendingToLocal);
    if (toFreeRdp) {
        errno = 0;
        toFreeRdp = moveToLocal(pair_.upstream, pair_.local, buffer_, &pair_.pendingToLocal);
    }
    bool toUpstream = true;
    if (toFreeRdp) {
        errno = 0;
        toUpstream = moveToUpstream(pair_.local, pair_.upstream, buffer_);
    }
    if (!toFreeRdp || !toUpstream) {
        // toFreeRdp reports the direction that stopped first. When it failed, the upstream step
        // never ran and errno is the one from the FreeRDP-bound step.
        logWhyItStopped(!toFreeRdp, errno);
        open_ = false;
        ::shutdown(pair_.local, SHUT_RDWR);
        ::shutdown(pair_.upstream, SHUT_RDWR);
    }
    return open_;
}

} // namespace rdp
