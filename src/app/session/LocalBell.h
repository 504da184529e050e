// The local bell that a host's bell rings (EVENT_HANDLE_PLAY_SOUND), as any
// local program's bell sounds. A host may ring far faster than anyone wants
// to hear (a terminal printing a file full of BEL characters): a ring
// sounds only when the last one that sounded is at least `gap` ago, and the
// others are dropped, so a hundred bells a second sound a few times at most.
//
// Threads: ring() may be called from any thread, engine threads included,
// and never waits: the sound itself is queued to the main thread
// (QApplication::beep) unless the options give another. The bell must
// outlive its callers; what it queued owns nothing of it.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

class LocalBell {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    struct Options {
        std::chrono::milliseconds gap{500};
        Clock now;                   // empty: the steady clock
        std::function<void()> sound; // empty: QApplication::beep on the main thread
    };

    explicit LocalBell(Options options);

    // True when this ring sounds, false when it came too soon after the last.
    bool ring();

private:
    Options settings;
    std::mutex mutex;
    std::optional<std::chrono::steady_clock::time_point> lastSound;
};
