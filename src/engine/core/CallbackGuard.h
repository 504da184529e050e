// Keeps C++ exceptions out of the C libraries that call into the engine.
// Every function the engine hands to FreeRDP or WinPR whose body does C++
// work of its own (connect and update callbacks, channel events, thread
// routines with the client thread's end, the add-in provider, libfreerdp2's
// replaced Sleep and poll, the error-info handler's log-off start, the
// connection-state handler) and the call of the application's event
// listener run their bodies through guardCallback. A function that only
// calls C, raises events and starts threads has nothing else that could
// throw: the connection-result, embed-window and channel PubSub handlers,
// BeginPaint and EndPaint, the client's start and stop (the thread starts
// of DetachedThread.h never throw), the Play Sound handler (rdp/session/HostBell:
// it reads the record's pointer and raises one event) and the pointer
// prototype's functions (rdp/session/HostPointer: they touch nothing and answer
// success). An exception ends there with one log line naming the place,
// and the caller gets the answer it takes as a failure. The unwinder
// would otherwise run through the library's frames (leaving its locks and
// allocations behind) up to a thread start that has no handler, and end
// the process.
// Any thread; takes no lock; keeps nothing past the call.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

// Writes the one line of a caught exception: what is "the exception's
// text", or null when it was not a std::exception.
void logCallbackException(const char* where, const char* what) noexcept;

// Runs `body` and returns what it returns; `failure` when it throws.
template <typename Result, typename Body>
Result guardCallback(const char* where, Result failure, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& e) {
        logCallbackException(where, e.what());
    } catch (...) {
        logCallbackException(where, nullptr);
    }
    return failure;
}

// The same for a body that returns nothing: false when it threw, so that
// the caller can report the failure the library expects.
template <typename Body>
bool guardCallback(const char* where, Body&& body) noexcept
{
    static_assert(std::is_void<decltype(body())>::value, "give the failure answer for a body with a result");
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const std::exception& e) {
        logCallbackException(where, e.what());
    } catch (...) {
        logCallbackException(where, nullptr);
    }
    return false;
}
