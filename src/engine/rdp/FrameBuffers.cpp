#include "engine/rdp/FrameBuffers.h"

#include <cstdlib>
#include <cstring>

namespace rdp {

uint8_t* FrameBuffers::allocate(size_t stride, size_t height)
{
    const size_t bytes = stride * height;
    if (bytes == 0 || bytes / stride != height) {
        return nullptr;
    }
    // FreeRDP's own surfaces are 16-byte aligned for its SIMD primitives.
    void* p = nullptr;
    if (::posix_memalign(&p, 16, bytes) != 0) {
        return nullptr;
    }
    std::memset(p, 0, bytes);
    if (current_) {
        retired_.push_back(current_);
    }
    current_ = static_cast<uint8_t*>(p);
    return current_;
}

void FrameBuffers::releaseAll()
{
    for (uint8_t* p : retired_) {
        std::free(p);
    }
    retired_.clear();
    std::free(current_);
    current_ = nullptr;
}

} // namespace rdp
