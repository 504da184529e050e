// A listener that records every RdpRemoteConnectInfo the wrapper hands on,
// with the thread it came on, for the wrapper's tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "build_slowdown.h"
#include "engine/api/CalvoraApi.h"
#include "engine/core/RecordLifetime.h"
#include "engine/wrapper/RemoteDesktopApi.h"

struct SeenInfo {
    int rdpCode;
    int eventType;
    int connStatus;
    int msgCommand;
    int value;
    std::string text;
};

class RecordingListener : public RdpConnectListener {
public:
    void rdpStatusChanged(RdpRemoteConnectInfo& info) override
    {
        if (onEvent_) {
            onEvent_(info);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back({info.rdpCode, info.eventType, info.connStatus, info.msgCommand, info.value, info.text});
        changed_.notify_all();
    }
    // Runs inside rdpStatusChanged, before the info is recorded.
    void onEvent(std::function<void(RdpRemoteConnectInfo&)> hook) { onEvent_ = std::move(hook); }

    std::vector<SeenInfo> seen() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::vector<SeenInfo> seenFor(int rdpCode) const
    {
        std::vector<SeenInfo> out;
        for (const SeenInfo& s : seen()) {
            if (s.rdpCode == rdpCode) {
                out.push_back(s);
            }
        }
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.clear();
    }
    // Until an event matches; the time-out is a plain build's, scaled here
    // for the build and a loaded machine.
    bool waitFor(const std::function<bool(const SeenInfo&)>& match, std::chrono::milliseconds timeout) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, build_slowdown::scaled(timeout), [&] {
            for (const SeenInfo& s : seen_) {
                if (match(s)) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::function<void(RdpRemoteConnectInfo&)> onEvent_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<SeenInfo> seen_;
};

// Waits until the engine has freed what the connection of a closed handle
// used: every thread of its connection has ended by then. False when it is
// still whole after the time-out (a plain build's, scaled here).
inline bool waitReleased(int64_t h, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + build_slowdown::scaled(timeout);
    while (apiGetRdpClientObject(h) == nullptr || !rdpClientClosed(apiGetRdpClientObject(h))) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Closes the connection, which gives its handle up, and waits for its release.
inline bool closeAndWaitReleased(int64_t h, std::chrono::milliseconds timeout)
{
    closeRemoteDesk(h);
    return waitReleased(h, timeout);
}
