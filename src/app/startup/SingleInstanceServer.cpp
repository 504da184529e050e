#include "app/startup/SingleInstanceServer.h"

#include "app/files/AtomicFile.h"
#include "app/startup/HandOverTicket.h"
#include "app/startup/InstanceChannel.h"
#include "app/startup/StartingCopyLock.h"
#include "app/files/UniqueFd.h"
#include "foundation/log/CommonLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

using Clock = std::chrono::steady_clock;

struct SingleInstanceServer::Client {
    UniqueFd fd;
    Clock::time_point deadline;
    std::string received;
};

namespace {

// The service's waits: the wake-up, the listener, the owner lookup, then
// one for each client.
constexpr std::size_t kFirstClientWait = 3;
// Bounds the wait of one round, so a lost wake-up would still end the loop.
constexpr std::chrono::milliseconds kRoundWait{500};
// At most one line a second about refused connections: a flood of them
// would otherwise flood the log and its uploads.
constexpr std::chrono::seconds kRefusalLogInterval{1};
// A copy that published its port this long before this process started may
// still be starting: copies started together reach their start-up at
// different times on a loaded machine (a sanitizer build takes seconds to
// load), and one that listens may not greet within a second start's second
// yet. The span also covers file times, which may lag the system clock.
constexpr std::chrono::seconds kStartingCopySpan{10};

bool isTransientAcceptError(int error)
{
    return error == EINTR || error == ECONNABORTED || error == EPROTO || error == EMFILE || error == ENFILE ||
           error == ENOBUFS || error == ENOMEM || error == EPERM;
}

} // namespace

SingleInstanceServer::SingleInstanceServer(Options options, CommandHandler onCommand)
    : options(std::move(options)), onCommand(std::move(onCommand)), ownerLookup(this->options.connectionOwners)
{
    wakeFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

SingleInstanceServer::~SingleInstanceServer()
{
    stop();
}

bool SingleInstanceServer::start()
{
    if (thread.joinable() || ended.load()) {
        return false;
    }
    if (!wakeFd.valid()) {
        CommonLog::instance()->log(ERROR, "onStartService", "no wake-up descriptor: %s", std::strerror(errno));
        ended = true;
        return false;
    }
    std::printf("====onStartThread \n");
    g_server_sock = bindListener();
    if (!g_server_sock.valid()) {
        ended = true;
        return false;
    }
    try {
        thread = std::thread([this] { serve(); });
    } catch (const std::system_error& e) {
        CommonLog::instance()->log(ERROR, "onStartService", "no service thread: %s", e.what());
        g_server_sock.reset();
        g_server_port = 0;
        ended = true;
        return false;
    }
    return true;
}

void SingleInstanceServer::stop()
{
    if (!thread.joinable()) {
        return;
    }
    const uint64_t one = 1;
    if (::write(wakeFd.get(), &one, sizeof one) < 0) {
        CommonLog::instance()->log(ERROR, "onStartService", "wake-up failed: %s", std::strerror(errno));
    }
    thread.join();
}

bool SingleInstanceServer::handOverAt(int port)
{
    if (!options.handOver || !options.handOver(port)) {
        return false;
    }
    CommonLog::instance()->log(INFO, "onStartService", "a copy started at the same moment listens on %d: handed over",
                               port);
    handedOverTo = true;
    return true;
}

int SingleInstanceServer::portPublishedSinceStart() const
{
    const std::string path = options.portFolder + "/" + options.portFileName;
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) {
        return 0;
    }
    const auto written =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(facts.st_mtim.tv_sec) + std::chrono::nanoseconds(facts.st_mtim.tv_nsec)));
    if (options.startedAt == std::chrono::system_clock::time_point::max() ||
        written + kStartingCopySpan < options.startedAt) {
        return 0;
    }
    return instance_channel::portNamedByFile(path);
}

UniqueFd SingleInstanceServer::bindListener()
{
    // Held until the port listens and is published, or the argument was
    // handed over: a copy started at the same moment from the same folder
    // comes here after us and finds our port published.
    const StartingCopyLock lock(options.portFolder, options.startLockWait);
    const int published = portPublishedSinceStart();
    if (published != 0 && handOverAt(published)) {
        return UniqueFd();
    }
    int port = options.firstPort;
    for (int attempt = 0; attempt < options.bindAttempts && port <= 65535; ++attempt) {
        // A socket of its own for each port: one that failed to listen stays
        // bound to its port.
        UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const int fd = listener.get();
        if (fd < 0) {
            std::printf("====onStartThread socket failed \n");
            return UniqueFd();
        }
        const int on = 1;
        if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
            std::printf("====onStartThread setsockopt TCP_NODELAY failed\n");
            return UniqueFd();
        }
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
            std::printf("====onStartThread setsockopt SO_REUSEADDR failed\n");
            return UniqueFd();
        }
        const sockaddr_in address = instance_channel::loopback(port);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            // The longest queue the system allows: a burst of connections
            // from another user must not leave a real second start's
            // connection waiting for a retransmitted handshake.
            if (::listen(fd, SOMAXCONN) == 0) {
                // Published only now: a second start that reads it finds the
                // service listening.
                atomic_file::write(options.portFolder, options.portFileName, std::to_string(port));
                std::printf("====onStartThread g_server_port %d \n", port);
                g_server_port = port;
                return listener;
            }
            if (errno != EADDRINUSE) {
                std::printf("====onStartThread listen failed\n");
                return UniqueFd();
            }
            // Both bound the port (SO_REUSEADDR) and the other copy listened
            // first.
            if (handOverAt(port)) {
                return UniqueFd();
            }
        } else if (errno == EADDRINUSE && port == options.portFoundFree && handOverAt(port)) {
            // A copy began to listen there after our probe found it free.
            return UniqueFd();
        }
        ++port;
        std::printf("更换端口 %d \n", port);
    }
    // A port that was never bound is not published: a second start would
    // only find some other program there.
    CommonLog::instance()->log(ERROR, "onStartService", "no free port from %d", options.firstPort);
    return UniqueFd();
}

void SingleInstanceServer::serve()
{
    const int listener = g_server_sock.get();
    std::vector<Client> clients;
    std::vector<pollfd> waits;
    bool running = true;
    while (running) {
        Clock::time_point wakeAt = Clock::now() + kRoundWait;
        waits.assign({{wakeFd.get(), POLLIN, 0}, {listener, POLLIN, 0}, {ownerLookup.readyFd(), POLLIN, 0}});
        for (const Client& client : clients) {
            waits.push_back({client.fd.get(), POLLIN, 0});
            wakeAt = std::min(wakeAt, client.deadline);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now());
        const int ready = ::poll(waits.data(), waits.size(), static_cast<int>(std::max<long>(0, wait.count()) + 1));
        if (ready < 0 && errno != EINTR) {
            std::printf("====onStartThread select -1\n");
            break;
        }
        if (waits[0].revents) {
            running = false;
        }
        // Clients first: the accept below may append to the list.
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& client = clients[i];
            bool done = now >= client.deadline;
            // All that has arrived, up to the bound: a service that comes
            // late to a client (a slow command handler, a busy machine) must
            // not cut a command that was sent in time.
            while (waits[i + kFirstClientWait].revents && client.received.size() < options.maxCommandBytes) {
                char buffer[4096];
                const std::size_t room = options.maxCommandBytes - client.received.size();
                const ssize_t n = ::recv(client.fd.get(), buffer, std::min(room, sizeof buffer), 0);
                if (n > 0) {
                    client.received.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                done = done || n == 0 || (errno != EAGAIN && errno != EINTR);
                break;
            }
            done = done || client.received.size() >= options.maxCommandBytes;
            if (done) {
                serveInstanceClient(client);
            }
        }
        clients.erase(std::remove_if(clients.begin(), clients.end(), [](const Client& c) { return !c.fd.valid(); }),
                      clients.end());
        if (running && waits[2].revents) {
            settle(ownerLookup.take(), clients);
            lookUpAwaiting(clients);
        }
        if (running && waits[1].revents) {
            acceptClients(listener, clients);
        }
    }
    if (ownerLookup.busy()) {
        ownerLookup.take();
    }
    awaitingLookup = BackgroundOwnerLookup::Batch();
    clients.clear();
    g_server_sock.reset();
    g_server_port = 0;
    std::printf("====onStartThread exit \n");
    ended = true;
}

void SingleInstanceServer::acceptClients(int listener, std::vector<Client>& clients)
{
    std::vector<UniqueFd> batch;
    std::vector<uint16_t> peerPorts;
    while (batch.size() < kAcceptBatch) {
        // The peer's address as the connection was made: one that has ended
        // in the queue (a second start that gave up resets its end) has no
        // peer any more to ask for, and is dropped as closed below.
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        UniqueFd accepted(
            ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!accepted.valid()) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && !isTransientAcceptError(errno)) {
                std::printf("====onStartThread accept failed \n");
            }
            // Out of descriptors: let the next round retry rather than spin.
            if (errno == EMFILE || errno == ENFILE) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            break;
        }
        if (length > sizeof peer || peer.sin_family != AF_INET || peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
            noteRefusal("outside the loopback", peer.sin_family == AF_INET ? ntohs(peer.sin_port) : 0, std::nullopt);
            continue;
        }
        peerPorts.push_back(ntohs(peer.sin_port));
        batch.push_back(std::move(accepted));
    }
    dropHungUp(batch, peerPorts);
    if (batch.empty()) {
        return;
    }
    // Nothing is read or sent before the owner is known to be our user.
    // Those with a ticket are served first: whatever the kernel is asked
    // about the others (a whole table's read, where its diagnostics are
    // refused) never delays them.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (HandOverTicket::redeem(options.portFolder, peerPorts[i])) {
            admit(std::move(batch[i]), clients);
        } else if (awaitingLookup.connections.size() >= kAcceptBatch) {
            // Bounds the descriptors another user's queue can make us hold.
            noteRefusal("too many waiting for the kernel", peerPorts[i], std::nullopt);
        } else {
            awaitingLookup.connections.push_back(std::move(batch[i]));
            awaitingLookup.peerPorts.push_back(peerPorts[i]);
        }
    }
    lookUpAwaiting(clients);
}

void SingleInstanceServer::lookUpAwaiting(std::vector<Client>& clients)
{
    if (ownerLookup.busy() || awaitingLookup.connections.empty()) {
        return;
    }
    if (!ownerLookup.start(std::exchange(awaitingLookup, BackgroundOwnerLookup::Batch()),
                           static_cast<uint16_t>(g_server_port.load()))) {
        settle(ownerLookup.take(), clients);
    }
}

void SingleInstanceServer::settle(BackgroundOwnerLookup::Batch looked, std::vector<Client>& clients)
{
    for (std::size_t i = 0; i < looked.connections.size(); ++i) {
        const std::optional<uid_t> owner = looked.owners[i];
        if (!owner || *owner != ::geteuid()) {
            noteRefusal("not our user", looked.peerPorts[i], owner);
            continue;
        }
        admit(std::move(looked.connections[i]), clients);
    }
}

void SingleInstanceServer::admit(UniqueFd connection, std::vector<Client>& clients)
{
    // Refused ones are closed at once: they never take a client's place.
    if (clients.size() >= options.maxClients || !greet(connection.get())) {
        return;
    }
    clients.push_back({std::move(connection), Clock::now() + options.clientDeadline, std::string()});
    std::printf("====onStartThread accept connect\n");
}

void SingleInstanceServer::dropHungUp(std::vector<UniqueFd>& batch, std::vector<uint16_t>& peerPorts)
{
    // Asked once the whole batch is in: the later, the more of them show.
    std::vector<pollfd> waits;
    waits.reserve(batch.size());
    for (const UniqueFd& fd : batch) {
        waits.push_back({fd.get(), POLLRDHUP, 0});
    }
    if (::poll(waits.data(), waits.size(), 0) <= 0) {
        return;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if ((waits[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            noteRefusal("closed before the greeting", peerPorts[i], std::nullopt);
            batch[i].reset();
            continue;
        }
        batch[kept] = std::move(batch[i]);
        peerPorts[kept] = peerPorts[i];
        ++kept;
    }
    batch.resize(kept);
    peerPorts.resize(kept);
}

bool SingleInstanceServer::greet(int fd)
{
    const std::string& greeting = options.greeting;
    return ::send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(greeting.size());
}

void SingleInstanceServer::noteRefusal(const char* reason, uint16_t peerPort, std::optional<uid_t> owner)
{
    ++refusedSinceLog;
    const Clock::time_point now = Clock::now();
    if (lastRefusalLog && now - *lastRefusalLog < kRefusalLogInterval) {
        return;
    }
    CommonLog::instance()->log(WARN, "onStartService", "refused %lu connection(s), the last from port %d: %s (%ld)",
                               refusedSinceLog, peerPort, reason, owner ? static_cast<long>(*owner) : -1L);
    refusedSinceLog = 0;
    lastRefusalLog = now;
}

void SingleInstanceServer::serveInstanceClient(Client& client)
{
    client.fd.reset();
    std::printf("fromClientDataStr : %s\n", client.received.c_str());
    const std::string prefix = instance_channel::kCommandPrefix;
    if (client.received.compare(0, prefix.size(), prefix) == 0 && onCommand) {
        onCommand(client.received.substr(prefix.size()));
    }
}
