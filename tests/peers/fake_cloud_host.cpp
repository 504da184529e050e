#include "peers/fake_cloud_host.h"

#include "build_slowdown.h"
#include "engine/rdp/transport/FreeRdpBioTables.h"
#include "peers/fake_cloud_host_sound.h"
#include "peers/fake_cloud_host_updates.h"

#include <freerdp/channels/channels.h>
#include <freerdp/channels/wtsvc.h>
#include <freerdp/freerdp.h>
#include <freerdp/listener.h>
#include <freerdp/peer.h>
#include <winpr/synch.h>
#include <winpr/wtsapi.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace fakehost {

// The custom static channels opened after connect, in the order openedChannels() reports them.
const char* const kCustomChannels[7] = {"66D68EC", "7E44265", "D675493", "5D26328", "4A878B1", "84A42FF", "4A878B2"};

// One accepted client, owned by its peer thread, which deletes it on leaving; the host keeps a
// pointer to it only while it is the active one.
struct FakeCloudHost::Peer {
    FakeCloudHost* host = nullptr;
    freerdp_peer* client = nullptr;
    HANDLE vcm = nullptr;
    // Set by dropClient(); the peer's loop ends on its next wake.
    HANDLE dropEvent = nullptr;
    HANDLE paintEvent = nullptr;      // set: send the whole picture
    HANDLE reactivateEvent = nullptr; // set: start the reactivation asked for
    HANDLE updateEvent = nullptr;     // set: send the host messages asked for
    // Makes greet() run only once per peer, on the first turn after activation, and not again
    // after a reactivation.
    bool greeted = false;
    // name -> (channel, its data event); written only by the peer's thread
    // before the peer becomes the host's active one, and after it stops being.
    std::map<std::string, std::pair<HANDLE, HANDLE>> channels;
};

namespace {
void runPeer(FakeCloudHost::Peer* peer);
} // namespace

// Gives the peer thread and the FreeRDP callbacks a way into the host's members; each accessor
// that reads shared settings takes the mutex.
struct PeerAccess {
    static void spawn(FakeCloudHost* host, FakeCloudHost::Peer* peer)
    {
        std::lock_guard<std::mutex> lock(host->mutex_);
        // Threads are kept so that stop() can join them; this runs on the listener thread, from
        // onPeerAccepted.
        host->peerThreads_.emplace_back(runPeer, peer);
    }
    static void ready(FakeCloudHost::Peer* peer) { peer->host->onClientReady(peer); }
    static void gone(FakeCloudHost::Peer* peer) { peer->host->onClientGone(peer); }
    static void message(FakeCloudHost::Peer* peer, const std::string& channel, std::vector<uint8_t> bytes)
    {
        peer->host->onChannelMessage(channel, std::move(bytes));
    }
    static void pointer(FakeCloudHost::Peer* peer, PointerEvent event) { peer->host->onPointer(event); }
    static const TlsIdentity& identity(FakeCloudHost::Peer* peer) { return peer->host->identity_; }
    static HANDLE stopEvent(FakeCloudHost::Peer* peer) { return static_cast<HANDLE>(peer->host->stopEvent_); }
    static bool accepting(FakeCloudHost::Peer* peer)
    {
        std::lock_guard<std::mutex> lock(peer->host->mutex_);
        return peer->host->accepting_;
    }
    static bool takesSuppressOutput(FakeCloudHost::Peer* peer)
    {
        std::lock_guard<std::mutex> lock(peer->host->mutex_);
        return peer->host->takesSuppressOutput_;
    }
    static std::optional<std::pair<int, int>> firstDesktopSize(FakeCloudHost::Peer* peer)
    {
        std::lock_guard<std::mutex> lock(peer->host->mutex_);
        return peer->host->firstDesktopSize_;
    }
    static void paintIfAsked(FakeCloudHost::Peer* peer) { peer->host->paintIfAsked(peer); }
    static void greet(FakeCloudHost::Peer* peer) { peer->host->greet(peer); }
    static void greetEarly(FakeCloudHost::Peer* peer) { peer->host->greetEarly(peer); }
    static bool startReactivation(FakeCloudHost::Peer* peer) { return peer->host->startReactivation(peer); }
    static void sendUpdatesAsked(FakeCloudHost::Peer* peer) { peer->host->sendUpdatesAsked(peer); }
    // Records how many bytes the stalled client had left unread, and wakes the waiters.
    static void stalledUnread(FakeCloudHost::Peer* peer, int bytes)
    {
        std::lock_guard<std::mutex> lock(peer->host->mutex_);
        peer->host->stalledUnread_ = bytes;
        peer->host->changed_.notify_all();
    }
};

namespace {

// ContextSize is set to this struct's size, so FreeRDP allocates room for peer after its own
// context, and any rdpContext* it passes back can be cast to this.
struct HostPeerContext {
    rdpContext base; // first: FreeRDP hands out &base
    FakeCloudHost::Peer* peer;
};

FakeCloudHost::Peer* peerOf(freerdp_peer* client)
{
    return reinterpret_cast<HostPeerContext*>(client->context)->peer;
}

// Opens the static channel of that name where the client joined it.
void openChannel(FakeCloudHost::Peer* peer, const char* name)
{
    // A channel the client did not join is left out of channels, so send() to it fails and
    // greetEarly() logs it.
    if (!WTSVirtualChannelManagerIsChannelJoined(peer->vcm, name)) {
        return;
    }
    HANDLE channel = WTSVirtualChannelOpen(peer->vcm, WTS_CURRENT_SESSION, const_cast<LPSTR>(name));
    if (!channel) {
        return;
    }
    void* buffer = nullptr;
    DWORD length = 0;
    HANDLE event = nullptr;
    // The event is kept only when the query yields exactly one handle; without it, the channel is
    // still drained each turn but cannot wake the loop by itself.
    if (WTSVirtualChannelQuery(channel, WTSVirtualEventHandle, &buffer, &length) && length == sizeof(HANDLE)) {
        event = *static_cast<HANDLE*>(buffer);
    }
    WTSFreeMemory(buffer);
    peer->channels[name] = {channel, event};
}

// The channels are joined once the client's connect data is in. The sound
// channel is opened with the custom ones: its client says nothing until
// the host sends its formats, which a test does through send().
BOOL onPostConnect(freerdp_peer* client)
{
    FakeCloudHost::Peer* peer = peerOf(client);
    for (const char* name : kCustomChannels) {
        openChannel(peer, name);
    }
    openChannel(peer, kSoundChannel);
    // Early greetings are written inside this turn, while the loop holds sending, so they leave
    // with the last answers of the connection sequence.
    PeerAccess::greetEarly(peer);
    return TRUE;
}

// Right before the first Demand Active: the size the host gives, when it
// gives one of its own rather than the one the client asked for.
BOOL onCapabilities(freerdp_peer* client)
{
    // With no size set, TRUE keeps the size the client asked for; with 1024x768 set, both settings
    // are overwritten first.
    const std::optional<std::pair<int, int>> size = PeerAccess::firstDesktopSize(peerOf(client));
    rdpSettings* settings = client->context->settings;
    return !size || (freerdp_settings_set_uint32(settings, FreeRDP_DesktopWidth, static_cast<UINT32>(size->first)) &&
                     freerdp_settings_set_uint32(settings, FreeRDP_DesktopHeight, static_cast<UINT32>(size->second)));
}

BOOL onActivate(freerdp_peer* client)
{
    FakeCloudHost::Peer* peer = peerOf(client);
    // Painted by the peer's loop once activation is complete.
    SetEvent(peer->paintEvent);
    // ready() makes this peer the active one and stores the size now in effect; Activate also runs
    // again at the end of a reactivation, which refreshes that size.
    PeerAccess::ready(peer);
    return TRUE;
}

// The client's input: the mouse is recorded, the rest accepted and ignored.
BOOL onSynchronize(rdpInput*, UINT32)
{
    return TRUE;
}
BOOL onKeyboard(rdpInput*, UINT16, UINT16)
{
    return TRUE;
}
// Each mouse event is appended for pointerEvents() and wakes waitForPointerEvents().
BOOL onMouse(rdpInput* input, UINT16 flags, UINT16 x, UINT16 y)
{
    PeerAccess::pointer(reinterpret_cast<HostPeerContext*>(input->context)->peer, PointerEvent{flags, x, y});
    return TRUE;
}
BOOL onExtendedMouse(rdpInput*, UINT16, UINT16, UINT16)
{
    return TRUE;
}
// A refresh request, or the end of a suppressed display, gets the whole
// picture again.
BOOL onRefreshRect(rdpContext* context, BYTE, const RECTANGLE_16*)
{
    SetEvent(reinterpret_cast<HostPeerContext*>(context)->peer->paintEvent);
    return TRUE;
}
// When allow is 0 the display is suppressed: nothing is painted until a later call with allow set.
BOOL onSuppressOutput(rdpContext* context, BYTE allow, const RECTANGLE_16*)
{
    if (allow) {
        SetEvent(reinterpret_cast<HostPeerContext*>(context)->peer->paintEvent);
    }
    return TRUE;
}

// Drains every open channel in turn. A first read with no buffer asks for the size of the next
// message, and a second read fetches it; a zero size or a failed read moves on to the next
// channel. Each message reaches onChannelMessage on this thread.
void readChannels(FakeCloudHost::Peer* peer)
{
    for (auto& [name, handles] : peer->channels) {
        for (;;) {
            ULONG size = 0;
            if (!WTSVirtualChannelRead(handles.first, 0, nullptr, 0, &size) || size == 0) {
                break;
            }
            std::vector<uint8_t> bytes(size);
            ULONG read = 0;
            if (!WTSVirtualChannelRead(handles.first, 0, reinterpret_cast<PCHAR>(bytes.data()), size, &read)) {
                break;
            }
            bytes.resize(read);
            PeerAccess::message(peer, name, std::move(bytes));
        }
    }
}

// Holds what the peer's socket sends back (TCP_CORK) until let go, so that
// what one turn writes leaves as one segment.
void holdSending(freerdp_peer* client, bool hold)
{
    const int on = hold ? 1 : 0;
    ::setsockopt(client->sockfd, IPPROTO_TCP, TCP_CORK, &on, sizeof(on));
}

// Only TLS security is offered, with the host's self-signed identity; RDP and NLA security are
// turned off.
bool configure(freerdp_peer* client, const TlsIdentity& identity, bool takesSuppressOutput)
{
    rdpSettings* s = client->context->settings;
    // Announced in the host's general capabilities; a client sends the PDU
    // only to a host that takes it.
    return freerdp_settings_set_bool(s, FreeRDP_SuppressOutput, takesSuppressOutput ? TRUE : FALSE) &&
           freerdp_settings_set_string(s, FreeRDP_CertificateContent, identity.certificatePem.c_str()) &&
           freerdp_settings_set_string(s, FreeRDP_PrivateKeyContent, identity.privateKeyPem.c_str()) &&
           freerdp_settings_set_bool(s, FreeRDP_RdpSecurity, FALSE) &&
           freerdp_settings_set_bool(s, FreeRDP_TlsSecurity, TRUE) &&
           freerdp_settings_set_bool(s, FreeRDP_NlaSecurity, FALSE);
}

// The client of a reactivation the host never finishes: nothing is read
// from it any more, so it waits for the rest of the sequence in vain. Its
// leaving, a drop or the host's stop ends the wait.
void waitWhileStalled(FakeCloudHost::Peer* peer)
{
    // POLLRDHUP on the socket reports the client closing its side; the other two descriptors watch
    // the host's stop and a drop.
    struct pollfd fds[3] = {{peer->client->sockfd, POLLRDHUP, 0},
                            {GetEventFileDescriptor(PeerAccess::stopEvent(peer)), POLLIN, 0},
                            {GetEventFileDescriptor(peer->dropEvent), POLLIN, 0}};
    for (;;) {
        // A poll failure other than an interrupt returns without recording the unread count.
        if (::poll(fds, 3, -1) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0 || fds[1].revents != 0 || fds[2].revents != 0) {
            // The bytes still queued on the socket are what the client sent after the host stopped
            // reading from it.
            int unread = 0;
            ::ioctl(peer->client->sockfd, FIONREAD, &unread);
            PeerAccess::stalledUnread(peer, unread);
            return;
        }
    }
}

void runPeer(FakeCloudHost::Peer* peer)
{
    freerdp_peer* client = peer->client;
    // Set before the context is made, so that FreeRDP allocates the larger HostPeerContext.
    client->ContextSize = sizeof(HostPeerContext);
    // On failure the peer never became active, so it is freed without calling gone().
    if (!freerdp_peer_context_new(client)) {
        freerdp_peer_free(client);
        delete peer;
        return;
    }
    reinterpret_cast<HostPeerContext*>(client->context)->peer = peer;
    peer->vcm = WTSOpenServerA(reinterpret_cast<LPSTR>(client->context));
    // Manual-reset events that start unset: each stays set until the loop resets it, so a second
    // set before it is handled merges with the first.
    peer->dropEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    peer->paintEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    peer->reactivateEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    peer->updateEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    client->PostConnect = onPostConnect;
    client->Capabilities = onCapabilities;
    client->Activate = onActivate;
    client->input->SynchronizeEvent = onSynchronize;
    client->input->KeyboardEvent = onKeyboard;
    client->input->UnicodeKeyboardEvent = onKeyboard;
    client->input->MouseEvent = onMouse;
    client->input->ExtendedMouseEvent = onExtendedMouse;
    client->update->RefreshRect = onRefreshRect;
    client->update->SuppressOutput = onSuppressOutput;

    // A host that is not accepting still runs the cleanup below, which disconnects the client at
    // once.
    const bool accepted = PeerAccess::accepting(peer);
    if (accepted && peer->vcm && peer->dropEvent && peer->paintEvent && peer->reactivateEvent && peer->updateEvent &&
        configure(client, PeerAccess::identity(peer), PeerAccess::takesSuppressOutput(peer)) &&
        client->Initialize(client)) {
        for (;;) {
            HANDLE handles[64];
            // FreeRDP's handles take at most 32 slots; with the channel manager, at most 8 channel
            // events and 5 host events, the total is at most 46 of the 64.
            DWORD count = client->GetEventHandles(client, handles, 32);
            if (count == 0) {
                break;
            }
            handles[count++] = WTSVirtualChannelManagerGetEventHandle(peer->vcm);
            for (auto& entry : peer->channels) {
                if (entry.second.second) {
                    handles[count++] = entry.second.second;
                }
            }
            handles[count++] = PeerAccess::stopEvent(peer);
            handles[count++] = peer->dropEvent;
            // The paint, reactivation and update events are waited on only once activated; set
            // before then, they stay set and are handled after activation.
            if (client->activated) {
                handles[count++] = peer->paintEvent;
                handles[count++] = peer->reactivateEvent;
                handles[count++] = peer->updateEvent;
            }
            // Any handle ends the wait, and each event is then tested without waiting to see what
            // to do.
            WaitForMultipleObjects(count, handles, FALSE, INFINITE);
            // Stop and drop are checked before any other work in the turn.
            if (WaitForSingleObject(PeerAccess::stopEvent(peer), 0) == WAIT_OBJECT_0 ||
                WaitForSingleObject(peer->dropEvent, 0) == WAIT_OBJECT_0) {
                break;
            }
            // While the client connects, what a turn sends leaves in one
            // segment: the last answer of the connection sequence and the
            // messages sent the moment the channels open (in the same turn)
            // reach the client together, already there when its connect
            // ends, as from a host that answers in one burst.
            const bool connecting = !client->activated;
            if (connecting) {
                holdSending(client, true);
            }
            // The channel manager is checked only when the client's check succeeds; a false from
            // either ends the loop.
            const bool alive =
                client->CheckFileDescriptor(client) && WTSVirtualChannelManagerCheckFileDescriptor(peer->vcm);
            // Released even when alive is false, so the held bytes still leave before the
            // disconnect.
            if (connecting) {
                holdSending(client, false);
            }
            if (!alive) {
                break;
            }
            readChannels(peer);
            // A reactivation meant to stall leaves the loop here: waitWhileStalled() stops reading
            // the client until it leaves, a drop or the host's stop.
            if (client->activated && WaitForSingleObject(peer->reactivateEvent, 0) == WAIT_OBJECT_0 &&
                !PeerAccess::startReactivation(peer)) {
                waitWhileStalled(peer);
                break;
            }
            // Order within a turn: the updates asked for, then a pending picture, then the
            // one-time greeting.
            if (client->activated) {
                PeerAccess::sendUpdatesAsked(peer);
                PeerAccess::paintIfAsked(peer);
                if (!peer->greeted) {
                    peer->greeted = true;
                    PeerAccess::greet(peer);
                }
            }
        }
    }
    // gone() runs first, under the mutex, so tests stop reaching this peer before its channels and
    // handles are closed.
    PeerAccess::gone(peer);
    for (auto& entry : peer->channels) {
        WTSVirtualChannelClose(entry.second.first);
    }
    peer->channels.clear();
    client->Disconnect(client);
    if (peer->vcm) {
        WTSCloseServer(peer->vcm);
    }
    if (peer->dropEvent) {
        CloseHandle(peer->dropEvent);
    }
    if (peer->paintEvent) {
        CloseHandle(peer->paintEvent);
    }
    if (peer->reactivateEvent) {
        CloseHandle(peer->reactivateEvent);
    }
    if (peer->updateEvent) {
        CloseHandle(peer->updateEvent);
    }
    freerdp_peer_context_free(client);
    freerdp_peer_free(client);
    // The peer is freed by its own thread; the host never deletes it.
    delete peer;
}

BOOL onPeerAccepted(freerdp_listener* listener, freerdp_peer* client);

// The port the listener got: it binds port 0, so the system picks a free one.
int listeningPort(freerdp_listener* listener)
{
    // Only the first descriptor is read; the listener was opened on one IPv4 address.
    void* fds[8];
    int count = 0;
    if (!listener->GetFileDescriptor(listener, fds, &count) || count < 1) {
        return 0;
    }
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(fds[0]));
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return 0;
    }
    return ntohs(addr.sin_port);
}

} // namespace

FakeCloudHost::FakeCloudHost() = default;

FakeCloudHost::~FakeCloudHost()
{
    stop();
}

bool FakeCloudHost::start()
{
    // A function-local static registers the table once per process, however many hosts start.
    static const bool wtsRegistered = WTSRegisterWtsApiFunctionTable(FreeRDP_InitWtsApi());
    if (!wtsRegistered) {
        error_ = "WTSRegisterWtsApiFunctionTable failed";
        return false;
    }
    // The host shares its process, and so libfreerdp2's lazily built BIO
    // tables, with the client under test: built before either connects.
    rdp::makeFreeRdpBioTables();
    if (!makeSelfSignedIdentity("fake-cloud-host", identity_)) {
        error_ = "no TLS identity";
        return false;
    }
    // Once stopEvent_ exists, stop() cleans up whatever start() made, even after a failure below.
    stopEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    freerdp_listener* listener = freerdp_listener_new();
    if (!stopEvent_ || !listener) {
        error_ = "out of memory";
        return false;
    }
    listener->info = this;
    listener->PeerAccepted = onPeerAccepted;
    listener_ = listener;
    // Port 0 lets the system choose; listeningPort() reads the choice back, and a 0 there means
    // failure.
    if (listener->Open(listener, "127.0.0.1", 0)) {
        port_ = listeningPort(listener);
    }
    if (port_ == 0) {
        error_ = "cannot listen on 127.0.0.1";
        return false;
    }
    listenThread_ = std::thread([this] { listenLoop(); });
    return true;
}

// Waits on the listener's sockets and the stop event; each accepted client leads to onPeerAccepted
// on this thread.
void FakeCloudHost::listenLoop()
{
    auto* listener = static_cast<freerdp_listener*>(listener_);
    for (;;) {
        HANDLE handles[33];
        // At most 32 listener handles, plus the stop event.
        DWORD count = listener->GetEventHandles(listener, handles, 32);
        if (count == 0) {
            break;
        }
        handles[count++] = static_cast<HANDLE>(stopEvent_);
        WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        if (WaitForSingleObject(static_cast<HANDLE>(stopEvent_), 0) == WAIT_OBJECT_0) {
            break;
        }
        if (!listener->CheckFileDescriptor(listener)) {
            break;
        }
    }
    listener->Close(listener);
}

namespace {

// From here the peer thread owns the peer and the freerdp_peer.
BOOL onPeerAccepted(freerdp_listener* listener, freerdp_peer* client)
{
    auto* host = static_cast<FakeCloudHost*>(listener->info);
    auto* peer = new FakeCloudHost::Peer;
    peer->host = host;
    peer->client = client;
    PeerAccess::spawn(host, peer);
    return TRUE;
}

} // namespace

// The listener thread ends first, so no new peer thread can be added; then the peer threads, which
// see the same stop event, are joined before the listener is freed.
void FakeCloudHost::stop()
{
    // A host that was never started, or is already stopped, returns at once, so the destructor can
    // always call this.
    if (!stopEvent_) {
        return;
    }
    SetEvent(static_cast<HANDLE>(stopEvent_));
    if (listenThread_.joinable()) {
        listenThread_.join();
    }
    std::vector<std::thread> peers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        peers.swap(peerThreads_);
    }
    for (std::thread& t : peers) {
        t.join();
    }
    if (listener_) {
        freerdp_listener_free(static_cast<freerdp_listener*>(listener_));
    }
    listener_ = nullptr;
    CloseHandle(static_cast<HANDLE>(stopEvent_));
    stopEvent_ = nullptr;
}

// Runs from Activate on the peer's thread, so the size read here is the one left by the capability
// exchange or by the last reactivation.
void FakeCloudHost::onClientReady(Peer* peer)
{
    rdpSettings* settings = peer->client->context->settings;
    const int width = static_cast<int>(freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth));
    const int height = static_cast<int>(freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight));
    std::lock_guard<std::mutex> lock(mutex_);
    activePeer_ = peer;
    activeSize_ = {width, height};
    changed_.notify_all();
}

// Only the active peer clears the shared state; any other peer only wakes the waiters. Updates
// still asked for are marked done and unsent, so a waiting sendUpdate() returns false at once.
void FakeCloudHost::onClientGone(Peer* peer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (activePeer_ == peer) {
        activePeer_ = nullptr;
        activeSize_ = {0, 0};
        reactivation_.reset();
        for (const auto& asked : updatesAsked_) {
            updatesDone_[asked.first] = false;
        }
        updatesAsked_.clear();
    }
    changed_.notify_all();
}

// Each wait passes its time-out through build_slowdown::scaled before waiting.
bool FakeCloudHost::waitForClient(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, build_slowdown::scaled(timeout), [this] { return activePeer_ != nullptr; });
}

bool FakeCloudHost::hasClient() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return activePeer_ != nullptr;
}

bool FakeCloudHost::waitForNoClient(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, build_slowdown::scaled(timeout), [this] { return activePeer_ == nullptr; });
}

// Lists only the custom channels, in kCustomChannels order; the sound channel is left out.
std::vector<std::string> FakeCloudHost::openedChannels() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    if (activePeer_) {
        for (const char* name : kCustomChannels) {
            if (activePeer_->channels.count(name)) {
                names.push_back(name);
            }
        }
    }
    return names;
}

// Writes from the caller's thread under the mutex. The first message with no client, a channel
// that is not open or a failed write returns false, and earlier messages have already gone out. An
// empty script returns true even with no client.
bool FakeCloudHost::send(const Script& script)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const ChannelMessage& m : script) {
        if (!activePeer_) {
            return false;
        }
        auto it = activePeer_->channels.find(m.channel);
        if (it == activePeer_->channels.end()) {
            return false;
        }
        ULONG written = 0;
        if (!WTSVirtualChannelWrite(it->second.first, reinterpret_cast<PCHAR>(const_cast<uint8_t*>(m.bytes.data())),
                                    static_cast<ULONG>(m.bytes.size()), &written)) {
            return false;
        }
    }
    return true;
}

void FakeCloudHost::greetEachClient(Script greeting)
{
    std::lock_guard<std::mutex> lock(mutex_);
    greeting_ = std::move(greeting);
}

// The script is copied and sent after the lock is released, because send() takes the same mutex; a
// peer that is not the active one sends nothing.
void FakeCloudHost::greet(Peer* peer)
{
    Script greeting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (activePeer_ != peer) {
            return;
        }
        greeting = greeting_;
    }
    if (!greeting.empty()) {
        send(greeting);
    }
}

void FakeCloudHost::greetOnChannelOpen(Script greeting)
{
    std::lock_guard<std::mutex> lock(mutex_);
    earlyGreeting_ = std::move(greeting);
}

// On the peer's thread, inside its post-connect: the peer is not the
// active one yet, so its channels are written directly.
void FakeCloudHost::greetEarly(Peer* peer)
{
    // The script is copied under the lock; the peer's own channel map is read without it, as only
    // this thread writes it at this point.
    Script greeting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        greeting = earlyGreeting_;
    }
    for (const ChannelMessage& m : greeting) {
        auto it = peer->channels.find(m.channel);
        ULONG written = 0;
        if (it == peer->channels.end() ||
            !WTSVirtualChannelWrite(it->second.first, reinterpret_cast<PCHAR>(const_cast<uint8_t*>(m.bytes.data())),
                                    static_cast<ULONG>(m.bytes.size()), &written)) {
            std::fprintf(stderr, "fake cloud host: early message on %s not sent\n", m.channel.c_str());
        }
    }
}

void FakeCloudHost::replyTo(uint16_t command, Script reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[command] = std::move(reply);
}

// Only control-channel messages of at least two bytes select a reply, by their first two bytes
// read little-endian: bytes 0x05 0x01 give command 0x0105. Every message is recorded, matched or
// not, and the reply is sent after the lock is released.
void FakeCloudHost::onChannelMessage(const std::string& channel, std::vector<uint8_t> bytes)
{
    Script reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (channel == kControlChannel && bytes.size() >= 2) {
            auto it = replies_.find(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
            if (it != replies_.end()) {
                reply = it->second;
            }
        }
        received_.push_back({channel, std::move(bytes)});
        changed_.notify_all();
    }
    if (!reply.empty()) {
        send(reply);
    }
}

void FakeCloudHost::onPointer(PointerEvent event)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pointer_.push_back(event);
    changed_.notify_all();
}

std::vector<PointerEvent> FakeCloudHost::pointerEvents() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pointer_;
}

bool FakeCloudHost::waitForPointerEvents(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, build_slowdown::scaled(timeout), [&] { return pointer_.size() >= count; });
}

std::vector<ChannelMessage> FakeCloudHost::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// Filters a copy, so messages arriving meanwhile are not included.
std::vector<std::vector<uint8_t>> FakeCloudHost::receivedOn(const std::string& channel) const
{
    std::vector<std::vector<uint8_t>> out;
    for (const ChannelMessage& m : received()) {
        if (m.channel == channel) {
            out.push_back(m.bytes);
        }
    }
    return out;
}

bool FakeCloudHost::waitForMessages(const std::string& channel, size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, build_slowdown::scaled(timeout), [&] {
        size_t n = 0;
        for (const ChannelMessage& m : received_) {
            n += m.channel == channel;
        }
        return n >= count;
    });
}

// Only sets the event; the client is gone once onClientGone() has run, which waitForNoClient()
// reports.
void FakeCloudHost::dropClient()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (activePeer_) {
        SetEvent(activePeer_->dropEvent);
    }
}

// Read when each peer thread starts, so clients already connected are not affected.
void FakeCloudHost::setAccepting(bool accepting)
{
    std::lock_guard<std::mutex> lock(mutex_);
    accepting_ = accepting;
}

// Stays in force for every later client until it is changed.
void FakeCloudHost::setFirstDesktopSize(int width, int height)
{
    std::lock_guard<std::mutex> lock(mutex_);
    firstDesktopSize_ = std::make_pair(width, height);
}

void FakeCloudHost::setTakesSuppressOutput(bool takes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    takesSuppressOutput_ = takes;
}

// Returns the number to pass to waitForPainted(). Reactivations take numbers from the same
// counter, so after two pictures and one reactivation the next picture gets 4.
int FakeCloudHost::setPicture(Picture picture)
{
    std::lock_guard<std::mutex> lock(mutex_);
    picture_ = std::move(picture);
    if (activePeer_) {
        SetEvent(activePeer_->paintEvent);
    }
    return ++pictureNumber_;
}

void FakeCloudHost::repaint()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (activePeer_) {
        SetEvent(activePeer_->paintEvent);
    }
}

// On the peer's thread: the picture is copied under the lock and sent
// without it, so a new one may arrive meanwhile (its event is then set again).
void FakeCloudHost::paintIfAsked(Peer* peer)
{
    if (WaitForSingleObject(peer->paintEvent, 0) != WAIT_OBJECT_0) {
        return;
    }
    // Reset before the copy, so a picture set after the copy sets the event again and is painted
    // on a later turn.
    ResetEvent(peer->paintEvent);
    Picture picture;
    int number = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        picture = picture_;
        number = pictureNumber_;
    }
    // With no picture, or a failed send, paintedNumber_ does not move and waitForPainted() times
    // out.
    if (!picture || !sendPicture(peer->client->context, picture)) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A reactivation asked for meanwhile and not yet started: this painting
    // was at the old size, and what waits for it waits for the new one.
    if (!reactivation_) {
        // max keeps paintedNumber_ from ever falling.
        paintedNumber_ = std::max(paintedNumber_, number);
    }
    changed_.notify_all();
}

// Returns 0 with no client. The number returned is reached only by a painting after the
// reactivation has started, such as the one Activate asks for; a second request before the first
// starts replaces it.
int FakeCloudHost::requestReactivation(int width, int height, bool finish)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!activePeer_) {
        return 0;
    }
    reactivation_ = Reactivation{width, height, finish};
    SetEvent(activePeer_->reactivateEvent);
    return ++pictureNumber_;
}

int FakeCloudHost::reactivate(int width, int height)
{
    return requestReactivation(width, height, true);
}

bool FakeCloudHost::stallReactivation(int width, int height)
{
    return requestReactivation(width, height, false) != 0;
}

int FakeCloudHost::stalledUnreadBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stalledUnread_;
}

std::pair<int, int> FakeCloudHost::desktopSize() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return activeSize_;
}

// On the peer's thread, while its client is active: FreeRDP's server sends
// Deactivate All and a Demand Active at the session's new size for a
// DesktopResize, and calls the peer's Activate again once the client has
// finished the sequence (which paints the picture anew). False when the
// host is to leave the reactivation unfinished.
bool FakeCloudHost::startReactivation(Peer* peer)
{
    // Reset before the request is read, so a request arriving after the read sets the event again.
    ResetEvent(peer->reactivateEvent);
    Reactivation reactivation{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The event was set but nothing is pending, for example after a request already handled:
        // the loop carries on as if the reactivation had finished.
        if (!reactivation_) {
            return true;
        }
        reactivation = *reactivation_;
        reactivation_.reset();
        // activeSize_ moves to the new size at once, before the client has finished the sequence.
        activeSize_ = {reactivation.width, reactivation.height};
    }
    rdpContext* context = peer->client->context;
    freerdp_settings_set_uint32(context->settings, FreeRDP_DesktopWidth, static_cast<UINT32>(reactivation.width));
    freerdp_settings_set_uint32(context->settings, FreeRDP_DesktopHeight, static_cast<UINT32>(reactivation.height));
    // A failed send is only logged; the result still follows finish.
    if (!context->update->DesktopResize(context)) {
        std::fprintf(stderr, "fake cloud host: the reactivation at %dx%d was not sent\n", reactivation.width,
                     reactivation.height);
    }
    return reactivation.finish;
}

// Blocks the calling thread until the peer's loop has tried the update. It returns false for an
// unknown name, with no client, on time-out, or when the send failed.
bool FakeCloudHost::sendUpdate(const std::string& name, std::chrono::milliseconds timeout)
{
    const std::vector<std::string>& names = hostUpdateNames();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (!activePeer_) {
        return false;
    }
    // Numbers pair each request with its own result in updatesDone_, as several may be pending at
    // once.
    const int number = ++updateNumber_;
    updatesAsked_.emplace_back(number, name);
    SetEvent(activePeer_->updateEvent);
    if (!changed_.wait_for(lock, build_slowdown::scaled(timeout), [&] { return updatesDone_.count(number) > 0; })) {
        // Not sent in time: it is not sent later either.
        updatesAsked_.erase(std::remove_if(updatesAsked_.begin(), updatesAsked_.end(),
                                           [&](const std::pair<int, std::string>& u) { return u.first == number; }),
                            updatesAsked_.end());
        return false;
    }
    const bool sent = updatesDone_[number];
    // Erased once read, so updatesDone_ keeps only results not yet collected.
    updatesDone_.erase(number);
    return sent;
}

// On the peer's thread, while its client is active: the messages are taken
// under the lock and sent without it, in the order asked for.
void FakeCloudHost::sendUpdatesAsked(Peer* peer)
{
    if (WaitForSingleObject(peer->updateEvent, 0) != WAIT_OBJECT_0) {
        return;
    }
    ResetEvent(peer->updateEvent);
    std::vector<std::pair<int, std::string>> asked;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap takes every pending request at once; any asked for meanwhile set the event
        // again and are handled on a later turn.
        asked.swap(updatesAsked_);
    }
    for (const auto& update : asked) {
        const bool sent = sendHostUpdate(peer->client->context, update.second);
        if (!sent) {
            std::fprintf(stderr, "fake cloud host: %s was not sent\n", update.second.c_str());
        }
        // Each result is published as soon as it is known, so an earlier sendUpdate() does not
        // wait for later sends.
        std::lock_guard<std::mutex> lock(mutex_);
        updatesDone_[update.first] = sent;
        changed_.notify_all();
    }
}

// True once any painting counted a number at least this high, so waiting for an older number also
// succeeds.
bool FakeCloudHost::waitForPainted(int picture, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, build_slowdown::scaled(timeout), [&] { return paintedNumber_ >= picture; });
}

} // namespace fakehost
