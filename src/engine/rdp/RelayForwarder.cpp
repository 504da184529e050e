/*
 * Relays an adopted pair of sockets, local and upstream, for a caller that waits on the WinPR
 * handles or pollfds offered here and then calls pump. Either set has two entries: local readable,
 * and a second that depends on the pending bytes. While nothing is pending for local, the second
 * is upstream readable. While something is pending, it is local writable, so upstream is not read
 * again until those bytes are out.
 */
#include "engine/rdp/RelayForwarder.h"

#include <winpr/handle.h>
#include <winpr/synch.h>

#include <sys/socket.h>

#include <cerrno>

#include "engine/rdp/RelayedBytes.h"

namespace rdp {

RelayForwarder::RelayForwarder(AdoptedPair pair) : pair_(std::move(pair))
{
    localReadable_ = CreateFileDescriptorEventA(nullptr, FALSE, FALSE, pair_.local, WINPR_FD_READ);
    localWritable_ = CreateFileDescriptorEventA(nullptr, FALSE, FALSE, pair_.local, WINPR_FD_WRITE);
    upstreamReadable_ = CreateFileDescriptorEventA(nullptr, FALSE, FALSE, pair_.upstream, WINPR_FD_READ);
    // Unless all three events were made, the relay starts closed and offers nothing to wait on.
    open_ = localReadable_ && localWritable_ && upstreamReadable_;
}

RelayForwarder::~RelayForwarder()
{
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
    // The && chain runs the steps in order and stops at the first one that fails: pending bytes
    // toward local first, then upstream to local, then local to upstream.
    const bool ok = flushToLocal(pair_.local, &pair_.pendingToLocal) &&
                    moveToLocal(pair_.upstream, pair_.local, buffer_, &pair_.pendingToLocal) &&
                    moveToUpstream(pair_.local, pair_.upstream, buffer_);
    if (!ok) {
        // Any failing step closes the relay for good. Shutting both sockets both ways lets each
        // peer see the end.
        open_ = false;
        ::shutdown(pair_.local, SHUT_RDWR);
        ::shutdown(pair_.upstream, SHUT_RDWR);
    }
    return open_;
}

} // namespace rdp
