// Command numbers of the custom channels: the u16 that opens every message,
// in both directions.
#pragma once

#include <cstdint>

namespace channels {

// Host to client.
enum HostCommand : uint16_t {
    eCmdRefresh2 = 1,        // window rectangles
    eCmdDummyTaskbar2 = 4,   // task bar add / remove / rename
    eCmdInputLanguage = 5,   // input language list / select
    eCmdConnected = 12,      // the remote logon has finished
    eCmdCaretPosition = 132, // where the remote caret is
    eCmdCaretShape = 133,    // one byte, not used by the client
    eCmdSendCommand = 159,   // flag-coded notices (exit, time-out, URL, user)
    eCmdLoginIdle = 161,     // no body, not used by the client
    eCmdLoginBusy = 162,     // no body, not used by the client
    eCmdMobileHeartbeat = 163,
    eCmdReconnect2k8 = 190, // attached to an existing remote session
};

// Client to host, on the control channel.
enum ClientCommand : uint16_t {
    eCmdWindowCommand = 3,
    eCmdDisconnect = 9,
    eCmdLogoff = 10,
    eCmdStartupApp = 11,
    eCmdFocusWndMessage = 26,
    eCmdSendCommandRequest = 159,
};

// Sub-commands of eCmdDummyTaskbar2 (a signed u16 on the wire).
enum TaskbarAction : int16_t {
    kTaskbarAdd = 0,
    kTaskbarRemove = 1,
    kTaskbarRename = 2,
};

// Flags of eCmdSendCommand from the host.
enum SendCommandFlag : uint32_t {
    kFlagAppExited = 100,
    kFlagIdleTimeout = 150,
    kFlagOpenUrl = 200,
    kFlagSessionUser = 250,
};

} // namespace channels
