// Caps the process's address space a little above what it maps now, for its
// lifetime: a mapping larger than the headroom fails as it would on a
// machine out of memory, while the small ones of the allocator and the
// libraries still succeed. For a test's own child process: the cap is the
// whole process's.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>

#include "process_status.h"

namespace rdptest {

class AddressSpaceCap {
public:
    explicit AddressSpaceCap(size_t headroom)
    {
        const int64_t mapped = statusBytes("VmSize:");
        if (getrlimit(RLIMIT_AS, &saved_) == 0 && mapped > 0) {
            rlimit capped = saved_;
            capped.rlim_cur = static_cast<rlim_t>(mapped) + headroom;
            held_ = setrlimit(RLIMIT_AS, &capped) == 0;
        }
    }
    ~AddressSpaceCap()
    {
        if (held_) {
            setrlimit(RLIMIT_AS, &saved_);
        }
    }
    AddressSpaceCap(const AddressSpaceCap&) = delete;
    AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

    bool held() const { return held_; }

private:
    rlimit saved_{};
    bool held_ = false;
};

} // namespace rdptest
