/*
 * Counts the calls in flight under one mutex. close sets the flag, then waits on the condition
 * variable until the count reaches zero. The Leave guard decrements even when the call throws.
 */
#include "peers/call_gate.h"

namespace peers {

void CallGate::pass(const std::function<void()>& call)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            return;
        }
        ++running_;
    }
    struct Leave {
        CallGate& gate;
        ~Leave()
        {
            std::lock_guard<std::mutex> lock(gate.mutex_);
            --gate.running_;
            gate.left_.notify_all();
        }
    } leave{*this};
    call();
}

void CallGate::close()
{
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    left_.wait(lock, [this] { return running_ == 0; });
}

} // namespace peers
