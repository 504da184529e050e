// A fake host agent: answers the logon 286 with a scripted 267, the
// application-list request 262 with 263, each icon request 264 with the next
// scripted icon for its key, and the log-off 268 with 269. Records every
// frame that arrives, with its time and connection number. The greeting
// ("QJW1" at the gateway, or the relay's data connection) is the caller's;
// serve() starts with the first agent frame.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "peers/platform_codec.h"
#include "peers/push_board.h"

namespace peers {

class PeerConnection;

struct AgentApp {
    std::string defaultFlag = "0";
    std::string name;
    std::string path;
    std::string iconKey;
    std::string startParam;
};

struct AgentScript {
    bool answerLogon = true;
    uint8_t status = 0; // sent as the signed status byte
    std::string initProgram = "explorer.exe";
    std::string csServer = "cs.host.test";
    int32_t csPort = 7300;
    std::string appServer = "apps.host.test";
    std::string smsCode;
    std::string domain = "HOSTDOM";
    std::string sessionUser = "sessusr_0012345";
    std::string sessionPassword = "session-pass";
    uint16_t rdpPort = 3389;
    uint16_t sessionPort = 7400;
    std::vector<AgentApp> apps;
    // The icon replies, per key, one per request in this order.
    std::map<std::string, std::deque<Bytes>> icons;
    // Answer the log-off with 269.
    bool endOnLogoff = true;
    // The first this-many connections are closed as soon as the logon
    // request arrives, unanswered.
    int dropBeforeLogon = 0;
};

struct AgentFrame {
    int64_t atMs;
    int connection; // 1 for the first connection served
    uint16_t command;
    Bytes body; // command included
};

// Frames the agent sends.
Bytes agentLogonReplyFrame(const AgentScript& s);
Bytes agentAppListFrame(const std::vector<AgentApp>& apps);
Bytes agentIconReplyFrame(const std::string& key, const Bytes& icon);
Bytes agentSessionEndedFrame();

class FakeAgent {
public:
    FakeAgent() = default;
    ~FakeAgent();

    void setScript(const AgentScript& s);
    AgentScript script() const;
    // Decides the status of each logon reply from the request (its body,
    // command included) in place of the script's; called on the
    // connection's thread, with no lock of the agent held.
    using LogonJudge = std::function<int(const Bytes& request)>;
    void setLogonJudge(LogonJudge judge);

    // Serves one agent connection until the client leaves or stop().
    void serve(PeerConnection& c);
    void stop() { stop_ = true; }

    std::vector<AgentFrame> frames() const;
    std::vector<AgentFrame> framesOf(uint16_t command) const;
    // A wait's time-out is a plain build's on an idle machine; the wait scales
    // it for the build and a loaded machine (build_slowdown.h).
    bool waitForFrames(uint16_t command, size_t count, int timeoutMs) const;
    int connections() const;
    int openConnections() const;
    bool waitForOpenConnections(int count, int timeoutMs) const;
    // Sends a frame on every open connection.
    void push(const Bytes& frame);
    // Closes every open connection (the engine sees the network fail).
    void dropConnections();

private:
    void note(int connection, const Bytes& body);
    void answer(PeerConnection& c, int connection, const Bytes& body);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    AgentScript script_;
    LogonJudge judge_;
    std::vector<AgentFrame> frames_;
    int connections_ = 0;
    int open_ = 0;
    PushBoard board_;
    std::atomic<bool> stop_{false};
};

} // namespace peers
