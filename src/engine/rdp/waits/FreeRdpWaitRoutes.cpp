/*
 * Redirects libfreerdp2's imports of Sleep and poll to the engine's waits, once per process, and
 * logs a warning for each route that cannot be made. Each replacement runs inside guardCallback,
 * and when the guarded call reports failure the plain Sleep or poll runs instead.
 */
#include "engine/rdp/waits/FreeRdpWaitRoutes.h"

#include <winpr/synch.h>

#include <mutex>

#include "engine/core/CallbackGuard.h"
#include "engine/rdp/RdpLog.h"
#include "engine/rdp/waits/ConnectLoopWait.h"
#include "engine/rdp/waits/ForwardingPoll.h"
#include "engine/rdp/waits/ImportRedirect.h"

namespace rdp {
namespace {

// Only this library's import table is changed, so every other caller keeps the real functions.
constexpr char kLibrary[] = "libfreerdp2.so";

void replacementSleep(DWORD ms)
{
    // FreeRDP's loops count on the time passing: sleep plainly when the
    // wait for the transport could not be had.
    if (!guardCallback("Sleep", [&] { waitForTransport(ms); })) {
        // WinPR's own Sleep, for the full time FreeRDP asked.
        Sleep(ms);
    }
}

// Routes libfreerdp2's import of `symbol`; `without` says what FreeRDP does
// when that fails.
bool route(const char* symbol, void* replacement, const char* without)
{
    // Only Done counts as routed; each failure's warning names what FreeRDP keeps doing without
    // the route.
    switch (pointImportAt(kLibrary, symbol, replacement)) {
    case ImportRedirect::Done:
        return true;
    case ImportRedirect::NotFound:
        WLog_WARN(RDP_CLIENT_TAG, "%s or its import of %s not found: %s", kLibrary, symbol, without);
        return false;
    case ImportRedirect::Unwritable:
        WLog_WARN(RDP_CLIENT_TAG, "the import of %s in %s cannot be changed: %s", symbol, kLibrary, without);
        return false;
    }
    // Reached only for a value outside the listed cases.
    return false;
}

} // namespace

FreeRdpWaitRoutes routeFreeRdpWaits()
{
    // The function statics and call_once route at most once, even with callers on several threads;
    // later calls return the recorded result.
    static std::once_flag once;
    static FreeRdpWaitRoutes routes;
    std::call_once(once, [] {
        routes.sleep = route("Sleep", reinterpret_cast<void*>(&replacementSleep),
                             "its connect loop keeps its 100 ms turns and relays nothing while it waits");
        routes.poll = route("poll", reinterpret_cast<void*>(&pollForFreeRdp),
                            "a write that waits for room relays nothing while it waits");
    });
    return routes;
}

int pollForFreeRdp(struct pollfd* fds, nfds_t count, int timeoutMs)
{
    int result = -1;
    // result is set only inside the guarded call; when the guard reports failure, a plain poll
    // runs with the same arguments.
    if (guardCallback("poll", [&] { result = pollWhileForwarding(fds, count, timeoutMs); })) {
        return result;
    }
    return ::poll(fds, count, timeoutMs);
}

} // namespace rdp
