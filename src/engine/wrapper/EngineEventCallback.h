// The wrapper's side of the engine's one callback: events become
// RdpRemoteConnectInfo values for the listener, command codes become engine
// actions and user messages.
//
// Threads: everything here runs on the engine thread that raised the event,
// several at once; events 12 and 13 with the engine's update lock held.
#pragma once

#include <cstdint>
#include <string>

#include "engine/wrapper/RdpRemoteConnectInfo.h"

int64_t DemoRdpClientEventCallback(int64_t handle, int32_t eventType, int64_t wParam, int64_t lParam, const char* text,
                                   int64_t length, void* data);

// Hands one event to the listener (when one is registered) with the
// connection's current status and the sanitised text.
void pushNotifyMessageQueue(int64_t handle, int32_t eventType, const std::string& text, int64_t msgCommand,
                            int64_t value, const RdpRedrawRect& changed = {});

// The frame-pixel rectangle of a redraw event's data (empty without data).
RdpRedrawRect redrawRectOf(const void* data);

// Acts on a command code and hands its message on.
void sendMsgCommandCallback(int64_t handle, int64_t code);

// What the wrapper does with a command code.
enum class CommandAction {
    None,
    StartDefaultApps, // start the default applications, then set the view size
    RestartRdp,       // stop the RDP client and start it again
    StopRdp,
    CheckLogon, // the message only while the host has not reported its logon
};
struct CommandHandling {
    bool reset; // start a reset first
    CommandAction action;
    const char* message; // empty: nothing for the listener
};
CommandHandling commandHandling(int64_t code);
