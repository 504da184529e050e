/*
 * A loopback TCP listener with a thread of its own that accepts every connection and treats it by
 * its behaviour. The destructor stops the thread through a pipe and then closes the sockets.
 */
#include "app/support/foreign_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

ForeignPeer::ForeignPeer(Behaviour behaviour, uint16_t port) : behaviour(behaviour)
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // With port 0 the kernel picks one, which getsockname reads back.
    boundPort = ntohs(address.sin_port);
    // Without the stop pipe no thread starts, and the destructor skips the join.
    if (::pipe(stopPipe) == 0) {
        thread = std::thread([this] { serve(); });
    }
}

ForeignPeer::~ForeignPeer()
{
    if (thread.joinable()) {
        const char stop = 1;
        (void)!::write(stopPipe[1], &stop, 1);
        thread.join();
    }
    ::close(stopPipe[0]);
    ::close(stopPipe[1]);
    ::close(listener);
}

void ForeignPeer::serve()
{
    std::vector<int> held;
    for (;;) {
        pollfd waits[2] = {{stopPipe[0], POLLIN, 0}, {listener, POLLIN, 0}};
        // The stop pipe is checked first, so a stop ends the loop even when a connection is
        // waiting too; a poll error ends it as well.
        if (::poll(waits, 2, -1) < 0 || waits[0].revents) {
            break;
        }
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
            continue;
        }
        ++acceptedCount;
        switch (behaviour) {
        case Behaviour::WrongGreeting: {
            const char text[] = "SSH-2.0-OpenSSH_9.2p1xy"; // 23 characters, not ours
            (void)!::send(fd, text, sizeof text - 1, MSG_NOSIGNAL);
            held.push_back(fd);
            break;
        }
        case Behaviour::Silent:
            held.push_back(fd);
            break;
        case Behaviour::CloseAtOnce:
            ::close(fd);
            break;
        }
    }
    // Held connections stay open until the stop, so their clients see no close before then.
    for (const int fd : held) {
        ::close(fd);
    }
}
