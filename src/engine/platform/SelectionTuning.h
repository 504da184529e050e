// Durations of platform selection, and the choice of the first cloud centres
// to ask. The defaults are the protocol's; tests change them through
// selectionTuning() before any connection starts, so that a 9-second window
// can be exercised in a fraction of a second and a random choice made
// predictable.
#pragma once

#include <cstdint>

struct SelectionTuning {
    // A pass may end early with the answers present once this has passed.
    int earlyEndMs = 3000;
    // A pass without any answer gives up here (code 1).
    int giveUpMs = 9000;
    // The polling thread looks at the answers this often.
    int pollMs = 1;
    // Send and receive time-outs of a probe, discovery or gateway socket,
    // and the bound of one connect attempt.
    int requestTimeoutMs = 10000;
    // Pause between two connect attempts of a probe or discovery request.
    int connectPauseMs = 300;
    // The gateway check's result is awaited in this many steps of this size.
    int gatewayWaitStepMs = 100;
    int gatewayWaitSteps = 100;
    // Position (0 to count - 1) of the first of the two neighbouring cloud
    // centres that discovery asks first; null: a random one.
    int (*pickFirstCentre)(int count) = nullptr;
};

// The process-wide values: written only before connections start, read by
// every selection thread.
SelectionTuning& selectionTuning();

// Milliseconds of a monotonic clock.
uint64_t monotonicMs();
