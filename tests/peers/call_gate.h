// Lets calls through until it is closed, and closing waits for the calls
// already through. An object shares one with the callbacks it hands to
// another object's threads: a callback that runs after the object has gone
// finds the gate closed and does nothing.
//
// Thread-safe; held by shared_ptr by the object and each of its callbacks.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace peers {

class CallGate {
public:
    // Runs `call` unless the gate is closed; a call that throws still leaves.
    void pass(const std::function<void()>& call);
    // No call gets through after this; returns once none is running.
    void close();

private:
    std::mutex mutex_;
    std::condition_variable left_;
    int running_ = 0;
    bool closed_ = false;
};

} // namespace peers
