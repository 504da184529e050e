/*
 * Runs a batch's owner lookup on a fresh worker thread, or inline when none can be made, and
 * signals its end through a non-blocking eventfd: start() stores the batch and launches the
 * lookup, the service polls readyFd(), and take() joins the worker, drains the counter and hands
 * the batch back.
 */
#include "app/startup/BackgroundOwnerLookup.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <system_error>
#include <utility>

BackgroundOwnerLookup::BackgroundOwnerLookup(local_socket_owner::ConnectionOwnersLookup lookup)
    : lookup(std::move(lookup)), ready(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{}

BackgroundOwnerLookup::~BackgroundOwnerLookup()
{
    if (worker.joinable()) {
        worker.join();
    }
}

bool BackgroundOwnerLookup::start(Batch batch, uint16_t ourPort)
{
    current = std::move(batch);
    running = true;
    const auto lookUp = [this, ourPort] {
        current.owners = lookup(current.peerPorts, ourPort);
        // One owner per peer port, whatever length the lookup returned.
        current.owners.resize(current.peerPorts.size());
        const uint64_t one = 1;
        (void)!::write(ready.get(), &one, sizeof one);
    };
    if (ready.valid()) {
        try {
            worker = std::thread(lookUp);
            return true;
        } catch (const std::system_error&) {
            // Looked up here, as the service did before it had a thread for it.
        }
    }
    lookUp();
    return false;
}

BackgroundOwnerLookup::Batch BackgroundOwnerLookup::take()
{
    if (worker.joinable()) {
        worker.join();
    }
    // Draining the counter leaves readyFd() unreadable until the next batch's lookup writes to it.
    uint64_t count = 0;
    (void)!::read(ready.get(), &count, sizeof count);
    running = false;
    return std::exchange(current, Batch());
}
