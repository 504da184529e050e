// The running copy's hand-over service on 127.0.0.1. It binds the first free
// port from the first port upward (at most 512 tries), listens, then writes
// the port into the port file, greets every accepted connection and reads one
// command of at most 10240 bytes; a command starting with "newWindow#" hands
// the rest of it to the command handler.
// Copies started at the same moment from one data folder choose their port
// one after the other (StartingCopyLock): one that finds the port file
// written since it started (or a few seconds before) makes its second start
// again to the port named there, with the longer deadline of a starting
// copy, whatever port its own probe read and whether that copy greeted the
// probe in time. Two copies that still meet (other
// folders, or a folder that cannot be locked) may both bind one port
// (SO_REUSEADDR): the one whose listen then fails as in use makes its second
// start again to the one that listens, as it does when its bind is refused
// at the port its probe has just found free (the other copy listened in
// between). When that copy does not take the argument, the service moves on
// to the next port as after any refused bind.
//
// Only processes of our own user are served: a connection from 127.0.0.1
// whose second start left its HandOverTicket beside the start lock, and
// holds it still, is ours at once, without a question to the kernel, so our own starts are answered as fast beside a
// table of a hundred thousand rows as beside an empty one; every other
// accepted connection is looked up in the kernel before anything is read or
// sent, and closed at once unless it is live and its owner is this process's
// user (one whose peer has already closed is no second start, and is closed
// without a lookup); refused ones never take a client's place, and refusals
// are logged at most once a second. The connections waiting are accepted in
// batches of at most kAcceptBatch; the ticketed ones are greeted at once,
// the others are looked up together on a thread of their own
// (BackgroundOwnerLookup: one table read where the kernel offers no socket
// diagnostics), those accepted meanwhile in the next lookup (at most
// kAcceptBatch wait; more are refused); the wake-up is looked at between
// batches, so a queue of another user's connections holds up neither a real
// second start for long nor stop(). Connections are served on the service
// thread itself, each with a one-second deadline and a bounded buffer, so a
// silent or flooding client neither holds up the next one nor grows the
// memory; what a client sent in time is taken whole even when the service
// comes to it late.
//
// Threads: start() binds and listens on the calling thread (the hand-over
// to a copy started at the same moment runs there too), then makes the
// service thread; the command handler runs on it. The kernel's answers about
// connections without a ticket are asked on a thread of the service's own,
// one batch at a time; stop() waits for the one under way.
// stop() may be called from any other thread: it wakes the service through
// an eventfd (never by closing a descriptor another thread may be using) and
// joins it. The destructor stops.
#pragma once

#include "app/startup/BackgroundOwnerLookup.h"
#include "app/startup/InstanceChannel.h"
#include "app/startup/LocalSocketOwner.h"
#include "app/files/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class SingleInstanceServer {
public:
    // The most connections accepted and looked up together: a batch holds
    // this many descriptors at once, well within the usual limit of 1024.
    static constexpr std::size_t kAcceptBatch = 256;

    struct Options {
        int firstPort = 3874;
        int bindAttempts = 512;
        std::string portFolder; // the data folder; second starts leave their tickets in its start folder
        std::string portFileName = "ptdata";
        std::string greeting;
        std::chrono::milliseconds clientDeadline{1000};
        std::size_t maxCommandBytes = instance_channel::kMaxCommandBytes;
        std::size_t maxClients = 16;
        local_socket_owner::ConnectionOwnersLookup connectionOwners = local_socket_owner::kernelConnectionOwners();
        // The second start made again to a copy of ours that listens on the
        // port; true when it took the argument. Empty: never handed over.
        std::function<bool(int port)> handOver;
        // The port a second start's probe has just found nothing listening
        // on (0: none): a bind refused there hands over.
        int portFoundFree = 0;
        // When this process started: a port file written since then, or a
        // few seconds before, was written by a copy started at about the
        // same moment, which the argument is handed to first. max(): no
        // port file counts.
        std::chrono::system_clock::time_point startedAt = std::chrono::system_clock::time_point::max();
        // The longest wait for a copy that is choosing its port from the
        // same folder (StartingCopyLock); the program's own is
        // kStartLockWait, the same 10 s.
        std::chrono::milliseconds startLockWait{10000};
    };
    // Called on the service thread with the text after "newWindow#".
    using CommandHandler = std::function<void(const std::string& argument)>;

    SingleInstanceServer(Options options, CommandHandler onCommand);
    ~SingleInstanceServer();
    SingleInstanceServer(const SingleInstanceServer&) = delete;
    SingleInstanceServer& operator=(const SingleInstanceServer&) = delete;

    // Binds, listens and starts the service thread; only the first call
    // does anything. False when the service does not run: no port could be
    // bound, it was handed over to a copy started at the same moment
    // (handedOver()), or no thread could be made.
    bool start();
    void stop();

    // The port listened on, 0 until then (and when the service gave up).
    int port() const { return g_server_port.load(); }
    // The service thread has ended (stopped, or gave up).
    bool hasEnded() const { return ended.load(); }
    // start() found a copy of ours started at the same moment listening on
    // its port and handed the argument over: this process should end.
    bool handedOver() const { return handedOverTo; }

private:
    struct Client;
    void serve();
    UniqueFd bindListener();
    // The port the port file names when it was written since this process
    // started or a few seconds before; 0 otherwise.
    int portPublishedSinceStart() const;
    bool handOverAt(int port);
    void acceptClients(int listener, std::vector<Client>& clients);
    // Closes the connections whose peer has already closed or reset: a
    // second start sends nothing and never closes before the greeting, so
    // such a peer is none, whoever it is.
    void dropHungUp(std::vector<UniqueFd>& batch, std::vector<uint16_t>& peerPorts);
    // Starts the lookup of the connections awaiting it, when none is under way.
    void lookUpAwaiting(std::vector<Client>& clients);
    // Takes the connections the lookup found ours as clients and closes the others.
    void settle(BackgroundOwnerLookup::Batch looked, std::vector<Client>& clients);
    // Greets a connection of our own user and takes it as a client, unless
    // the clients are as many as they may be.
    void admit(UniqueFd connection, std::vector<Client>& clients);
    bool greet(int fd);
    void noteRefusal(const char* reason, uint16_t peerPort, std::optional<uid_t> owner);
    // Closes the client's connection and hands its command over.
    void serveInstanceClient(Client& client);

    Options options;
    CommandHandler onCommand;
    UniqueFd wakeFd;
    // The listening socket: made by start(), then the service thread's until
    // it ends.
    UniqueFd g_server_sock;
    bool handedOverTo = false;
    std::thread thread;
    // The port listened on, 0 while nothing listens.
    std::atomic<int> g_server_port{0};
    std::atomic<bool> ended{false};
    // Service thread only.
    BackgroundOwnerLookup ownerLookup;
    // Accepted without a ticket while a lookup was under way: the next one.
    BackgroundOwnerLookup::Batch awaitingLookup;
    unsigned long refusedSinceLog = 0;
    std::optional<std::chrono::steady_clock::time_point> lastRefusalLog;
};
