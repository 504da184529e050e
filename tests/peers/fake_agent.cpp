/*
 * Builds the agent's reply frames and runs one fake agent per connection. serve numbers the
 * connection and passes each arriving body first to note, which records it and wakes waiters, then
 * to answer, which replies from the script. The script, judge, records and counters share one
 * mutex and one condition variable. The waits poll these under that lock. Pushed frames go out
 * through the PushBoard to the connections being served.
 */
#include "peers/fake_agent.h"

#include "build_slowdown.h"

#include <chrono>

#include "peers/fake_platform_support.h"
#include "peers/platform_listener.h"

namespace peers {

Bytes agentLogonReplyFrame(const AgentScript& s)
{
    PeerEncoder e;
    // Command 267, a zero u32 and the status byte, then the script's fields in this fixed order.
    e.u16(267).u32(0).u8(s.status);
    e.str(s.initProgram).str(s.csServer).u32(static_cast<uint32_t>(s.csPort));
    e.str(s.appServer).str(s.smsCode).str(s.domain);
    e.str(s.sessionUser).str(s.sessionPassword).u16(s.rdpPort).u16(s.sessionPort);
    return e.frame();
}

Bytes agentAppListFrame(const std::vector<AgentApp>& apps)
{
    PeerEncoder e;
    e.u16(263).u32(0);
    // The entries follow with no count, so the list ends where the frame ends.
    for (const AgentApp& a : apps) {
        e.str(a.defaultFlag).str(a.name).str(a.path).str(a.iconKey).str(a.startParam);
    }
    return e.frame();
}

Bytes agentIconReplyFrame(const std::string& key, const Bytes& icon)
{
    // The icon's length goes before its raw bytes.
    return PeerEncoder().u16(265).u32(0).str(key).u32(static_cast<uint32_t>(icon.size())).raw(icon).frame();
}

Bytes agentSessionEndedFrame()
{
    return PeerEncoder().u16(269).u32(0).frame();
}

FakeAgent::~FakeAgent()
{
    // Only raises the stop flag that each serve loop is handed.
    stop_ = true;
}

void FakeAgent::setScript(const AgentScript& s)
{
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = s;
}

void FakeAgent::setLogonJudge(LogonJudge judge)
{
    std::lock_guard<std::mutex> lock(mutex_);
    judge_ = std::move(judge);
}

AgentScript FakeAgent::script() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return script_;
}

std::vector<AgentFrame> FakeAgent::frames() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

// Filters a copied snapshot, so the lock is not held while filtering.
std::vector<AgentFrame> FakeAgent::framesOf(uint16_t command) const
{
    std::vector<AgentFrame> out;
    for (const AgentFrame& f : frames()) {
        if (f.command == command) {
            out.push_back(f);
        }
    }
    return out;
}

bool FakeAgent::waitForFrames(uint16_t command, size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs under the lock. The wait returns false if the scaled time-out passes
    // before enough frames of the command arrive.
    return changed_.wait_for(lock, std::chrono::milliseconds(build_slowdown::scaledMs(timeoutMs)), [&] {
        size_t n = 0;
        for (const AgentFrame& f : frames_) {
            n += f.command == command ? 1 : 0;
        }
        return n >= count;
    });
}

int FakeAgent::connections() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

int FakeAgent::openConnections() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

bool FakeAgent::waitForOpenConnections(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The count must match exactly, so this also waits for connections to close, as with a count
    // of 0.
    return changed_.wait_for(lock, std::chrono::milliseconds(build_slowdown::scaledMs(timeoutMs)),
                             [&] { return open_ == count; });
}

void FakeAgent::push(const Bytes& frame)
{
    board_.push(frame);
}

void FakeAgent::dropConnections()
{
    board_.closeAll();
}

void FakeAgent::note(int connection, const Bytes& body)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A body shorter than 2 bytes is recorded with command 0.
        const uint16_t command = body.size() >= 2 ? PeerDecoder(body).u16() : uint16_t(0);
        frames_.push_back({steadyMs(), connection, command, body});
    }
    changed_.notify_all();
}

void FakeAgent::answer(PeerConnection& c, int connection, const Bytes& body)
{
    if (body.size() < 2) {
        return;
    }
    const uint16_t command = PeerDecoder(body).u16();
    std::unique_lock<std::mutex> lock(mutex_);
    switch (command) {
    case 286:
        // Connections are numbered from 1. With dropBeforeLogon 2, the first two connections are
        // closed at their logon and the third is answered.
        if (connection <= script_.dropBeforeLogon) {
            lock.unlock();
            c.close();
            return;
        }
        if (script_.answerLogon) {
            // The script and judge are copied so the lock can be released. The judge may then call
            // agent members without deadlocking on the non-recursive mutex.
            AgentScript reply = script_;
            const LogonJudge judge = judge_;
            lock.unlock();
            if (judge) {
                // The judge's int is narrowed to a byte, so 99 goes out as 99 and values outside
                // 0–255 wrap.
                reply.status = static_cast<uint8_t>(judge(body));
            }
            c.send(agentLogonReplyFrame(reply));
        }
        return;
    case 262: {
        // The frame is built under the lock because it reads script_.apps; it is sent after the
        // lock is released.
        const Bytes reply = agentAppListFrame(script_.apps);
        lock.unlock();
        c.send(reply);
        return;
    }
    case 264: {
        PeerDecoder d(body);
        d.u16();
        d.u32();
        const std::string key = d.str();
        auto it = script_.icons.find(key);
        // An unknown key or a used-up queue gets no reply at all.
        if (it == script_.icons.end() || it->second.empty()) {
            return;
        }
        const Bytes reply = agentIconReplyFrame(key, it->second.front());
        // Each request uses one icon, so a second request for the same key gets the second icon.
        it->second.pop_front();
        lock.unlock();
        c.send(reply);
        return;
    }
    case 268:
        if (script_.endOnLogoff) {
            lock.unlock();
            c.send(agentSessionEndedFrame());
        }
        return;
    default:
        return;
    }
}

void FakeAgent::serve(PeerConnection& c)
{
    // Before the connection counts as open: a test that saw it open and
    // then pushed gets its frame through.
    const PushBoard::Cursor cursor = board_.start();
    int connection;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Numbers are assigned under the lock, so each connection gets a distinct one, in the
        // order serve was entered.
        connection = ++connections_;
        ++open_;
    }
    changed_.notify_all();
    servePushedAndArriving(c, board_, cursor, stop_, [&](const Bytes& body) {
        note(connection, body);
        answer(c, connection, body);
    });
    // The connection is closed before open_ drops, so a waiter that sees the lower count finds it
    // already closed.
    c.close();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --open_;
    }
    changed_.notify_all();
}

} // namespace peers
