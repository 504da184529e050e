// Adds the CPU time the calling thread spends in a scope to a counter: how
// the engine accounts for its own work per frame (see the frame benchmark).
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

namespace rdp {

class ThreadCpuCost {
public:
    explicit ThreadCpuCost(std::atomic<uint64_t>* total) : total_(total), start_(now()) {}
    ~ThreadCpuCost()
    {
        if (total_) {
            *total_ += now() - start_;
        }
    }
    ThreadCpuCost(const ThreadCpuCost&) = delete;
    ThreadCpuCost& operator=(const ThreadCpuCost&) = delete;

private:
    static uint64_t now()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    }
    std::atomic<uint64_t>* total_;
    uint64_t start_;
};

} // namespace rdp
