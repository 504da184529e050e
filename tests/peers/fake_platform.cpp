/*
 * Implements the fake platform server, where every connection goes through serve. A connection
 * that opens with the "cloudclt" header goes to the data handler. Any other connection must pass
 * the peer check and then send one framed request. That request is dispatched by its leading u16
 * command to the probe, the cloud session or the other request handler. All scripts and records
 * sit behind one mutex, and every change a test may wait on is signalled on changed_, which the
 * two wait methods check by predicate.
 */
#include "peers/fake_platform.h"

#include "build_slowdown.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

#include "peers/fake_platform_support.h"
#include "peers/platform_peer_check.h"

namespace peers {

// A non-zero status sends only the command, two zero u64s and the status. Status 0 adds five zero
// u32s, the flags, and the gateway, group and cs port fields.
Bytes probeAnswerFrame(const ProbeScript& s)
{
    PeerEncoder e;
    e.u16(s.command).u64(0).u64(0).u32(static_cast<uint32_t>(s.status));
    if (s.status == 0) {
        e.u32(0).u32(0).u32(0).u32(0).u32(0).u32(s.flags);
        e.str(s.gatewayIp).u16(s.gatewayPort).str(s.group).u16(s.csPort);
    }
    return e.frame();
}

Bytes registrationReplyFrame(const RegistrationScript& s)
{
    PeerEncoder e;
    // Command 35 answers the 33 registration. The two named platform addresses are fixed; only the
    // ids and the second proxy come from the script.
    e.u16(35).u64(0).u32(static_cast<uint32_t>(s.clientId)).u32(static_cast<uint32_t>(s.cloudId));
    e.str("platform-a").u16(7001).str("platform-b").u16(7002);
    e.str(s.secondProxy).u16(0).u16(0);
    return e.frame();
}

Bytes platformCommandFrame(uint32_t subCommand, const std::string& text)
{
    return PeerEncoder().u16(75).u64(0).u32(subCommand).u32(0).str("from-platform").str(text).frame();
}

FakePlatform::FakePlatform(const char* address, uint16_t port)
    : listener_(std::make_unique<PlatformListener>([this](PeerConnection& c) { serve(c); }, address, port))
{}

FakePlatform::~FakePlatform()
{
    // stop_ is raised first so held connections stop waiting. Resetting the listener then ends its
    // connection threads while the members they use still exist.
    stop_ = true;
    listener_.reset();
}

void FakePlatform::setProbe(const ProbeScript& s)
{
    std::lock_guard<std::mutex> lock(mutex_);
    probe_ = s;
}

void FakePlatform::setNextProbes(std::deque<ProbeScript> scripts)
{
    std::lock_guard<std::mutex> lock(mutex_);
    nextProbes_ = std::move(scripts);
}

void FakePlatform::setRegistration(const RegistrationScript& s)
{
    std::lock_guard<std::mutex> lock(mutex_);
    registration_ = s;
}

std::vector<ArrivedFrame> FakePlatform::probes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return probes_;
}

std::vector<ArrivedFrame> FakePlatform::cloudFrames() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cloudFrames_;
}

bool FakePlatform::waitForCloudFrames(uint16_t command, size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate recounts matching frames on each wake-up, so frames of other commands never
    // satisfy it. The time-out is scaled before the wait starts.
    return changed_.wait_for(lock, std::chrono::milliseconds(build_slowdown::scaledMs(timeoutMs)), [&] {
        size_t n = 0;
        for (const ArrivedFrame& f : cloudFrames_) {
            n += f.command == command ? 1 : 0;
        }
        return n >= count;
    });
}

std::string FakePlatform::cloudPeerIp() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cloudPeerIp_;
}

uint16_t FakePlatform::cloudPeerPort() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cloudPeerPort_;
}

void FakePlatform::pushToCloud(const Bytes& frame)
{
    board_.push(frame);
}

void FakePlatform::closeCloudSessions()
{
    board_.closeAll();
}

bool FakePlatform::waitForCloudSessionsEnded(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(build_slowdown::scaledMs(timeoutMs)),
                             [&] { return openSessions_ == 0; });
}

void FakePlatform::setOtherServices(DataHandler data, RequestHandler request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    dataHandler_ = std::move(data);
    requestHandler_ = std::move(request);
}

void FakePlatform::serve(PeerConnection& c)
{
    DataHandler data;
    RequestHandler other;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        data = dataHandler_;
        other = requestHandler_;
    }
    // Waits up to 5 s for the first bytes, then peeks at 8 of them. MSG_PEEK leaves the bytes in
    // the socket for the data handler. A connection that sends something else falls through to the
    // peer check with nothing consumed.
    if (data && clientReadable(c, 5000)) {
        char head[8] = {};
        if (recv(c.fd(), head, sizeof(head), MSG_PEEK | MSG_WAITALL) == sizeof(head) &&
            std::memcmp(head, "cloudclt", sizeof(head)) == 0) {
            data(c);
            return;
        }
    }
    if (servePeerCheck(c) != PeerCheckOutcome::Passed) {
        return;
    }
    Bytes request;
    // A request of fewer than 2 bytes cannot hold the command, so it is dropped.
    if (!c.readFrame(request) || request.size() < 2) {
        return;
    }
    const uint16_t command = PeerDecoder(request).u16();
    if (command == 55) {
        serveProbe(c, request);
    } else if (command == 33) {
        serveCloudSession(c, request);
    } else if (other) {
        other(c, request);
    }
}

void FakePlatform::serveProbe(PeerConnection& c, const Bytes& request)
{
    ProbeScript script;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Every probe is recorded, silent or not, before its script is chosen. A queued script
        // from setNextProbes is used once and takes precedence over probe_.
        probes_.push_back({steadyMs(), 55, request});
        script = probe_;
        if (!nextProbes_.empty()) {
            script = nextProbes_.front();
            nextProbes_.pop_front();
        }
    }
    // Notified after the lock is released, so a waiter that wakes does not block on the mutex.
    changed_.notify_all();
    if (script.silent) {
        holdUntilClientLeaves(c, stop_);
        return;
    }
    // A stop raised during the delay skips the answer.
    if (pauseUnlessStopped(script.delayMs, stop_)) {
        c.send(probeAnswerFrame(script));
    }
    // Let the client read the answer and close first.
    holdUntilClientLeaves(c, stop_);
}

void FakePlatform::noteCloudFrame(const Bytes& body)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A body shorter than 2 bytes is recorded with command 0.
        cloudFrames_.push_back({steadyMs(), body.size() >= 2 ? PeerDecoder(body).u16() : uint16_t(0), body});
    }
    changed_.notify_all();
}

void FakePlatform::serveCloudSession(PeerConnection& c, const Bytes& registration)
{
    // Before the session counts as open: a test that saw it open and then
    // pushed gets its frame through.
    const PushBoard::Cursor cursor = board_.start();
    RegistrationScript script;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        script = registration_;
        // Counted under the same lock that records the peer address, so waitForCloudSessionsEnded
        // sees the session as open from here on.
        ++openSessions_;
        struct sockaddr_in peer = {};
        socklen_t len = sizeof(peer);
        if (getpeername(c.fd(), reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
            char ip[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof(ip));
            // Each new session overwrites these fields, so they always describe the latest
            // session.
            cloudPeerIp_ = ip;
            cloudPeerPort_ = ntohs(peer.sin_port);
        }
    }
    // The registration itself is the session's first recorded frame, with command 33.
    noteCloudFrame(registration);
    if (script.answer && pauseUnlessStopped(script.delayMs, stop_)) {
        c.send(registrationReplyFrame(script));
    }
    // Each body that arrives is recorded through noteCloudFrame, which also wakes waiters.
    servePushedAndArriving(c, board_, cursor, stop_, [this](const Bytes& body) { noteCloudFrame(body); });
    c.close();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Decremented only after the connection is closed, and waiters are notified after that. A
        // wait that sees zero therefore finds the sockets already closed.
        --openSessions_;
    }
    changed_.notify_all();
}

} // namespace peers
