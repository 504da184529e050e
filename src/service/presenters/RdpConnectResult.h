// The outcome of one connection attempt, as a window reads it. A plain value;
// any thread may copy it.
#pragma once

#include "service/pojo/ReponseResult.h"

#include <functional>
#include <string>
#include <utility>

struct RdpConnectResult {
    bool connected = false;     // the connection is established
    bool finalOutcome = false;  // final, not a progress message
    std::string message;        // for the user; empty on success
    bool engineOutcome = false; // the engine decided (not a refusal by the attempt itself)
    bool confirmEntry = false;  // the reader is to ask before entering the account set

    RdpConnectResult() = default;
    RdpConnectResult(bool connected, bool finalOutcome, std::string message, bool engineOutcome, bool confirmEntry)
        : connected(connected), finalOutcome(finalOutcome), message(std::move(message)), engineOutcome(engineOutcome),
          confirmEntry(confirmEntry)
    {}
};

// Called once per attempt on the main thread.
using RdpConnectCallback = std::function<void(ReponseResult<RdpConnectResult>&)>;
