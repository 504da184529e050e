// One engine event as the application sees it, and the one listener that
// receives them. The status and event enumerations (CLI_STATUS_*,
// EVENT_HANDLE_*) come with this header.
//
// Threads: rdpStatusChanged is called synchronously on the engine thread that
// raised the event, possibly on several engine threads at once; the wrapper
// takes no lock around it. The info object lives only for the call. A
// listener must hand work for windows over to the main thread without
// waiting for it: redraw and resize events (EVENT_HANDLE_REDRAW_ACTION,
// EVENT_HANDLE_REDRAW_DESKTOP_RESIZE) arrive while the engine holds its
// update lock, and a main thread painting a frame waits for that lock
// (RdpFrameAccess.h), so blocking on the main thread there deadlocks.
#pragma once

#include <string>
#include <utility>

#include "engine/api/CalvoraEvents.h"

// The part of the frame a redraw changed, in frame pixels; empty: unknown,
// the whole frame counts as changed.
struct RdpRedrawRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

struct RdpRemoteConnectInfo {
    RdpRemoteConnectInfo(int rdpCode, int eventType, int connStatus, int msgCommand, int value, std::string text)
        : rdpCode(rdpCode), eventType(eventType), connStatus(connStatus), msgCommand(msgCommand), value(value),
          text(std::move(text))
    {}

    int rdpCode;    // the connection handle
    int eventType;  // an EVENT_HANDLE_* value
    int connStatus; // the connection's CLI_STATUS_* value when the event was handed on
    int msgCommand; // the event's first integer
    int value;      // the event's second integer
    // The event's text or user message: double quotes replaced by
    // apostrophes, every CR LF pair removed.
    std::string text;
    // EVENT_HANDLE_REDRAW_ACTION only.
    RdpRedrawRect changed;
};

class RdpConnectListener {
public:
    virtual ~RdpConnectListener() = default;
    virtual void rdpStatusChanged(RdpRemoteConnectInfo& info) = 0;
};
