// A fake platform server: answers probes (55 -> 56) and serves cloud
// sessions (33 -> 35, then a record of every frame that arrives, with its
// time, and frames pushed by the test). Every connection opens with the
// peer check. Scripts may be changed at any time; a connection uses the
// script current when its request arrives.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/platform_codec.h"
#include "peers/push_board.h"
#include "peers/platform_listener.h"

namespace peers {

struct ProbeScript {
    int delayMs = 0;
    uint16_t command = 56;
    int32_t status = 0;
    uint32_t flags = 0;
    std::string gatewayIp;
    uint16_t gatewayPort = 0;
    std::string group = "group-from-probe";
    uint16_t csPort = 0;
    // Never answers; holds the connection until the client leaves.
    bool silent = false;
};

struct RegistrationScript {
    bool answer = true;
    int delayMs = 0;
    int32_t clientId = 1001;
    int32_t cloudId = 2002;
    std::string secondProxy;
};

struct ArrivedFrame {
    int64_t atMs; // steadyMs() when it arrived
    uint16_t command;
    Bytes body; // the whole body, command included
};

// Frames the platform sends.
Bytes probeAnswerFrame(const ProbeScript& s);
Bytes registrationReplyFrame(const RegistrationScript& s);
Bytes platformCommandFrame(uint32_t subCommand, const std::string& text);

class FakePlatform {
public:
    explicit FakePlatform(const char* address = "127.0.0.1", uint16_t port = 0);
    ~FakePlatform();

    uint16_t port() const { return listener_->port(); }
    void setProbe(const ProbeScript& s);
    // Scripts of the next probes, in order (then the one setProbe gave).
    void setNextProbes(std::deque<ProbeScript> scripts);
    void setRegistration(const RegistrationScript& s);

    // Probe requests that arrived (bodies), and when.
    std::vector<ArrivedFrame> probes() const;

    // Frames of the cloud sessions in arrival order, the 33 included.
    std::vector<ArrivedFrame> cloudFrames() const;
    // A wait's time-out is a plain build's on an idle machine; the wait scales
    // it for the build and a loaded machine (build_slowdown.h).
    bool waitForCloudFrames(uint16_t command, size_t count, int timeoutMs);
    // The client's address and port of the last cloud session, as the
    // platform sees them.
    std::string cloudPeerIp() const;
    uint16_t cloudPeerPort() const;
    // Sends a frame on every open cloud session.
    void pushToCloud(const Bytes& frame);
    // Closes every open cloud session.
    void closeCloudSessions();
    bool waitForCloudSessionsEnded(int timeoutMs);

    // Further services on the same port: `data` serves connections that open
    // with a "cloudclt" header instead of a peer check (it reads the header
    // itself); `request` serves a request (after the peer check) whose
    // command is none of the above, given its body. Set before clients come.
    using DataHandler = std::function<void(PeerConnection&)>;
    using RequestHandler = std::function<void(PeerConnection&, const Bytes& request)>;
    void setOtherServices(DataHandler data, RequestHandler request);

private:
    void serve(PeerConnection& c);
    void serveProbe(PeerConnection& c, const Bytes& request);
    void serveCloudSession(PeerConnection& c, const Bytes& registration);
    void noteCloudFrame(const Bytes& body);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    ProbeScript probe_;
    std::deque<ProbeScript> nextProbes_;
    RegistrationScript registration_;
    std::vector<ArrivedFrame> probes_;
    std::vector<ArrivedFrame> cloudFrames_;
    std::string cloudPeerIp_;
    uint16_t cloudPeerPort_ = 0;
    int openSessions_ = 0;
    PushBoard board_;
    DataHandler dataHandler_;
    RequestHandler requestHandler_;
    std::atomic<bool> stop_{false};
    // Last, so that its connection threads end before the state above goes.
    std::unique_ptr<PlatformListener> listener_;
};

} // namespace peers
