// Caps the process's address space a little above what it maps now, for its
// lifetime: a mapping larger than the headroom fails as it would on a
// machine out of memory, while the small ones of the allocator and the
// libraries still succeed. For a test's own child process: the cap is the
// whole process's.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace rdptest {

class AddressSpaceCap {
public:
    explicit AddressSpaceCap(size_t headroom)
    {
        const size_t mapped = mappedBytes();
        if (getrlimit(RLIMIT_AS, &saved_) == 0 && mapped > 0) {
            rlimit capped = saved_;
            capped.rlim_cur = mapped + headroom;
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
    // VmSize of /proc/self/status, in bytes (0 when unread).
    static size_t mappedBytes()
    {
        std::ifstream status("/proc/self/status");
        std::string key;
        size_t kib = 0;
        while (status >> key) {
            if (key == "VmSize:" && status >> kib) {
                return kib * 1024;
            }
        }
        return 0;
    }

    rlimit saved_{};
    bool held_ = false;
};

} // namespace rdptest
