/*
 * Answers discovery requests on the listener's connection threads. Each connection must pass the
 * peer check and then send one frame with command 77; the group string it carries is recorded, and
 * a reply built from a copy of the current script goes out. The script and the groups are shared
 * under the mutex. The destructor raises the stop flag before dropping the listener, so delayed
 * replies and held connections end.
 */
#include "peers/fake_cloud_centre.h"

#include "peers/fake_platform_support.h"
#include "peers/platform_peer_check.h"

namespace peers {

Bytes discoveryReplyFrame(const DiscoveryScript& s)
{
    PeerEncoder e;
    e.u16(s.command).u64(0).u64(static_cast<uint64_t>(s.x));
    // A negative count sends the real number of platforms; any other value is sent as it is, so a
    // script can claim 3 while listing 2.
    const auto count = static_cast<uint16_t>(s.count < 0 ? static_cast<int>(s.platforms.size()) : s.count);
    if (s.x == -1) {
        e.u16(s.wanted);
    }
    e.u16(count);
    for (const DiscoveredPlatform& p : s.platforms) {
        if (s.x != -1) {
            e.str(p.name);
        }
        putIpv4(e, p.ip).u16(p.port);
    }
    return e.frame();
}

FakeCloudCentre::FakeCloudCentre(const char* address, uint16_t port)
    : listener_(std::make_unique<PlatformListener>([this](PeerConnection& c) { serve(c); }, address, port))
{}

FakeCloudCentre::~FakeCloudCentre()
{
    stop_ = true;
    listener_.reset();
}

void FakeCloudCentre::setScript(const DiscoveryScript& s)
{
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = s;
}

int FakeCloudCentre::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(groups_.size());
}

std::vector<std::string> FakeCloudCentre::groups() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return groups_;
}

void FakeCloudCentre::serve(PeerConnection& c)
{
    if (servePeerCheck(c) != PeerCheckOutcome::Passed) {
        return;
    }
    Bytes request;
    if (!c.readFrame(request)) {
        return;
    }
    PeerDecoder d(request);
    if (d.u16() != 77) {
        return;
    }
    // The two fields before the group are read past and not kept.
    d.u64();
    d.u16();
    DiscoveryScript script;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        groups_.push_back(d.str());
        script = script_;
    }
    // The reply goes out only if the delay ran out without the stop flag rising; either way the
    // connection is then held until the client leaves.
    if (!script.silent && pauseUnlessStopped(script.delayMs, stop_)) {
        c.send(discoveryReplyFrame(script));
    }
    holdUntilClientLeaves(c, stop_);
}

} // namespace peers
