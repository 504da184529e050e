/*
 * Starts threads that are never joined, reporting false instead of throwing when the system cannot
 * create one; start_counted keeps a RecordThreadScope alive for the thread's whole run.
 */
#include "engine/platform/DetachedThread.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "engine/core/ConnectionEnd.h"

bool start_detached(std::function<void()> body)
{
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error& e) {
        std::printf("calvora.rdp\nstart_detached|no thread: %s\n", e.what());
        return false;
    }
}

bool start_counted(RdpClientObject* record, std::function<void()> body)
{
    RecordThreadScope* counted = new (std::nothrow) RecordThreadScope(record);
    if (!counted)
        return false;
    if (start_detached([counted, body = std::move(body)] {
            body();
            delete counted;
        }))
        return true;
    // No thread was made, so the scope is released here instead of at the end of the body.
    delete counted;
    return false;
}
