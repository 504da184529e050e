// Durations and limits of the local relay. The defaults are the protocol's;
// tests shorten them before any connection starts.
#pragma once

struct RelayTuning {
    // The far-target request: tries, and the pause before each further one.
    int farTargetTries = 3;
    int farTargetPauseMs = 1000;
    int farTargetConnectPauseMs = 300;
    // Send and receive time-outs of the short connections (far target,
    // clean session) and of a local connection's first frame.
    int shortIoTimeoutMs = 10000;
    // The data connection: bound of one connect, and the pauses after the
    // first three and the next three failed attempts (seven in all).
    int dataConnectTimeoutMs = 45000;
    int dataShortPauseMs = 300;
    int dataLongPauseMs = 3000;
    // The copy loop wakes at least this often; its sockets' time-outs.
    int loopWaitMs = 500;
    int pumpIoTimeoutMs = 30000;
    // How many ports above the first the listener tries.
    int bindTries = 128;
};

RelayTuning& relayTuning();
