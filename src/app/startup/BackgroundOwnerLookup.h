// The single-instance service's questions to the kernel about connections
// that came without a ticket, asked on a thread of their own: where the
// kernel's socket diagnostics are refused, the answer is one read of its
// whole socket table, which beside many thousand rows takes seconds, and the
// service thread meanwhile goes on greeting the second starts that left
// their ticket. One batch is looked up at a time.
//
// Threads: every member is called from one thread (the service thread); the
// lookup runs on a thread of its own, made for each batch and joined by
// take() or the destructor, which waits for a lookup under way (one table
// read at most). Where no thread can be made, the batch is looked up on the
// calling thread.
#pragma once

#include "app/files/UniqueFd.h"
#include "app/startup/LocalSocketOwner.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

class BackgroundOwnerLookup {
public:
    struct Batch {
        std::vector<UniqueFd> connections;
        std::vector<uint16_t> peerPorts;
        // Filled by the lookup, one for each connection.
        std::vector<std::optional<uid_t>> owners;
    };

    explicit BackgroundOwnerLookup(local_socket_owner::ConnectionOwnersLookup lookup);
    ~BackgroundOwnerLookup();
    BackgroundOwnerLookup(const BackgroundOwnerLookup&) = delete;
    BackgroundOwnerLookup& operator=(const BackgroundOwnerLookup&) = delete;

    // A batch is being looked up, or has been and waits for take().
    bool busy() const { return running; }
    // Starts looking up the owners of the batch's connections to
    // 127.0.0.1:ourPort; only when not busy(). False when it was looked up
    // at once, on this thread: take() it now.
    bool start(Batch batch, uint16_t ourPort);
    // Readable once the batch under way is looked up; -1 when not busy().
    int readyFd() const { return running ? ready.get() : -1; }
    // The batch, looked up: waits for the lookup when it has not ended.
    Batch take();

private:
    local_socket_owner::ConnectionOwnersLookup lookup;
    UniqueFd ready;
    std::thread worker;
    Batch current;
    bool running = false;
};
