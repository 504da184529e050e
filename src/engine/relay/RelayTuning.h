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
    // Accepted connections not yet known as the engine's, held unread and
    // without a thread (QEV_ENGINE_RELAY_MAX_WAITING).
    int maxWaitingConnections = defaultMaxWaitingConnections();
    // While any is held, the listener looks for their announcements this often.
    int announcementCheckMs = 10;

    static int defaultMaxWaitingConnections();
};

RelayTuning& relayTuning();
