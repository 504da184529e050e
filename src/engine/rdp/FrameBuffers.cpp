#include "engine/rdp/FrameBuffers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace rdp {
namespace {

// B, G, R 0 and the fourth byte 0xFF, as a little-endian word.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

} // namespace

uint8_t* FrameBuffers::allocate(size_t stride, size_t height)
{
    const size_t bytes = stride * height;
    if (bytes == 0 || bytes / stride != height) {
        return nullptr;
    }
    // Room to retire the current buffer first: once the new one is had,
    // nothing may fail and leave it unowned.
    if (current_) {
        try {
            retired_.reserve(retired_.size() + 1);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    // FreeRDP's own surfaces are 16-byte aligned for its SIMD primitives.
    void* p = nullptr;
    if (::posix_memalign(&p, 16, bytes) != 0) {
        return nullptr;
    }
    // Opaque black: the window shows the frame as an opaque picture, and
    // the engine keeps every pixel drawn later opaque (OpaquePaint).
    auto* pixels = static_cast<uint32_t*>(p);
    std::fill_n(pixels, bytes / 4, kOpaqueBlack);
    std::memset(static_cast<uint8_t*>(p) + bytes / 4 * 4, 0, bytes % 4);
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
