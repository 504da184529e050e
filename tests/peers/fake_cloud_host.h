// A small cloud host for the engine's end-to-end tests: an RDP server of
// its own on FreeRDP's server library, listening on 127.0.0.1 (TLS, no
// login). It accepts one client at a time, opens the seven custom channels
// and the sound channel the client joined, sends the host reports and
// sound PDUs a test scripts (at once, or as the reply to a request the
// client sends) and records every message that arrives on those channels.
// It paints the desktop the caller picks (fake_cloud_host_paint.h): the
// whole of it to each client once activated, on the client's refresh
// request, and again each time the picture changes.
// It can reactivate its client at another desktop size (Deactivate All and
// a new Demand Active, as a host that resizes the session or brings a
// returning user into it), and paints the picture again at that size. On
// request it sends its client the session's messages besides the picture
// (fake_cloud_host_updates.h), from the peer's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "peers/fake_cloud_host_paint.h"
#include "peers/fake_cloud_host_tls.h"

namespace fakehost {

// The custom channels, in the client's order.
extern const char* const kCustomChannels[7];
constexpr const char* kControlChannel = "84A42FF";

struct ChannelMessage {
    std::string channel;
    std::vector<uint8_t> bytes;
};
using Script = std::vector<ChannelMessage>;

// A mouse event of the client, as the RDP input PDU carried it.
struct PointerEvent {
    uint16_t flags;
    uint16_t x;
    uint16_t y;
    bool operator==(const PointerEvent& o) const { return flags == o.flags && x == o.x && y == o.y; }
};

class FakeCloudHost {
public:
    FakeCloudHost();
    ~FakeCloudHost();
    FakeCloudHost(const FakeCloudHost&) = delete;
    FakeCloudHost& operator=(const FakeCloudHost&) = delete;

    // Listens on a free port of 127.0.0.1; false, with error(), when not.
    bool start();
    // Ends the client's connection and the listener (waits for both threads).
    void stop();
    int port() const { return port_; }
    const std::string& error() const { return error_; }

    // A wait's time-out is a plain build's on an idle machine; the wait scales
    // it for the build and a loaded machine (build_slowdown.h).
    // Waits until a client is activated with its custom channels open.
    bool waitForClient(std::chrono::milliseconds timeout);
    bool hasClient() const;
    // Waits until no client is connected any more.
    bool waitForNoClient(std::chrono::milliseconds timeout);
    // The custom channels the client joined and the host opened.
    std::vector<std::string> openedChannels() const;

    // Sends the messages now, in order; false when a channel is not open.
    bool send(const Script& script);
    bool send(const std::string& channel, const std::vector<uint8_t>& message)
    {
        return send(Script{{channel, message}});
    }
    // Sends the messages to every client once it is activated (after its
    // first painting), as a host that reports each logon.
    void greetEachClient(Script greeting);
    // Sends the messages to every client the moment its channels open,
    // while the client is still finishing its connection (before its
    // activation, before any painting), as a host that reports early. They
    // leave in one segment with the host's last answer of the connection
    // sequence (what a turn sends while a client connects is held until the
    // turn ends), so they are there before the client's connect returns.
    void greetOnChannelOpen(Script greeting);
    // Sends `reply` each time the client sends a request with this command
    // on the control channel (after recording the request).
    void replyTo(uint16_t command, Script reply);

    // Everything the client sent on the custom channels and the sound
    // channel, in arrival order.
    std::vector<ChannelMessage> received() const;
    std::vector<std::vector<uint8_t>> receivedOn(const std::string& channel) const;
    // Waits until at least count messages arrived on the channel.
    bool waitForMessages(const std::string& channel, size_t count, std::chrono::milliseconds timeout) const;
    // Every mouse event of the client, in arrival order, and the wait for
    // at least count of them.
    std::vector<PointerEvent> pointerEvents() const;
    bool waitForPointerEvents(size_t count, std::chrono::milliseconds timeout) const;

    // Reactivates the active client at width x height: Deactivate All, then
    // a new Demand Active at that size; once the client has run the
    // capability exchange and the finalisation again, the host paints its
    // picture at the new size. Returns the number to wait for with
    // waitForPainted (the painting after the reactivation), 0 when no
    // client is active.
    int reactivate(int width, int height);
    // Starts a reactivation at width x height and never finishes it: after
    // the Demand Active the host reads nothing more from the client and
    // answers nothing, until the client goes or the host is stopped or
    // drops it. False when no client is active.
    bool stallReactivation(int width, int height);
    // What the client of the last stalled reactivation had sent that the
    // host never read (its answer to the Demand Active and the finalisation
    // it started), counted once the stall ended; -1 before.
    int stalledUnreadBytes() const;
    // The desktop size of the active client's session (0 x 0 without one).
    std::pair<int, int> desktopSize() const;

    // Sends the host message of that name (fake_cloud_host_updates.h) to the
    // active client from the peer's thread, and waits until it was sent;
    // false for an unknown name, with no client, or when it was not sent.
    bool sendUpdate(const std::string& name, std::chrono::milliseconds timeout);

    // Closes the client's connection, as a host that goes away.
    void dropClient();
    // While off, every new connection is closed as soon as it is accepted,
    // as by a host that is not up; on at the start.
    void setAccepting(bool accepting);
    // The desktop size the host gives its clients from now on in their
    // first Demand Active, whatever they asked for (any 16-bit size, as a
    // hostile host may); unset at the start: the size asked for.
    void setFirstDesktopSize(int width, int height);
    // Whether the host says it takes Suppress Output (on at the start), for
    // the clients that connect from now on. Its clients send none to a host
    // that does not: once connected they write nothing unasked.
    void setTakesSuppressOutput(bool takes);

    // The picture the host shows from now on (none at the start: nothing is
    // painted); returns its number, counting from 1.
    int setPicture(Picture picture);
    int paint(uint32_t rgb) { return setPicture(solidPicture(rgb)); }
    int paintDesktop() { return setPicture(desktopPicture()); }
    // Sends the current picture to the active client again.
    void repaint();
    // Waits until a client got the whole of the picture with this number
    // (or of a later one).
    bool waitForPainted(int picture, std::chrono::milliseconds timeout) const;

    struct Peer; // the connection of one client (fake_cloud_host.cpp)

private:
    friend struct PeerAccess;
    void listenLoop();
    void onChannelMessage(const std::string& channel, std::vector<uint8_t> bytes);
    void onPointer(PointerEvent event);
    void onClientReady(Peer* peer);
    void onClientGone(Peer* peer);
    void paintIfAsked(Peer* peer);
    void greet(Peer* peer);
    void greetEarly(Peer* peer);
    bool startReactivation(Peer* peer);
    void sendUpdatesAsked(Peer* peer);
    int requestReactivation(int width, int height, bool finish);

    // A reactivation asked for and not yet started by the peer's thread.
    struct Reactivation {
        int width;
        int height;
        bool finish;
    };

    TlsIdentity identity_;
    void* listener_ = nullptr; // freerdp_listener*
    void* stopEvent_ = nullptr;
    int port_ = 0;
    std::string error_;
    std::thread listenThread_;
    std::vector<std::thread> peerThreads_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Peer* activePeer_ = nullptr;
    std::vector<ChannelMessage> received_;
    std::vector<PointerEvent> pointer_;
    std::map<uint16_t, Script> replies_;
    Script greeting_;
    Script earlyGreeting_;
    bool accepting_ = true;
    bool takesSuppressOutput_ = true;
    std::optional<std::pair<int, int>> firstDesktopSize_;
    Picture picture_;
    int pictureNumber_ = 0;
    int paintedNumber_ = 0;
    std::optional<Reactivation> reactivation_;
    // Host messages asked for and not yet sent (by number), and what became
    // of the ones sent or given up.
    std::vector<std::pair<int, std::string>> updatesAsked_;
    std::map<int, bool> updatesDone_;
    int updateNumber_ = 0;
    std::pair<int, int> activeSize_{0, 0};
    int stalledUnread_ = -1;
};

} // namespace fakehost
