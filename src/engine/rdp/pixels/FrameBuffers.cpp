#include "engine/rdp/pixels/FrameBuffers.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/rdp/RdpLog.h"
#include "engine/rdp/pixels/Pages.h"

namespace rdp {
namespace {

// B, G, R 0 and the fourth byte 0xFF, as a little-endian word.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

} // namespace

std::atomic<size_t> FrameBuffers::heldInProcess_{0};

uint8_t* FrameBuffers::allocate(size_t stride, size_t height)
{
    const size_t bytes = stride * height;
    if (bytes == 0 || bytes / stride != height) {
        return nullptr;
    }
    // Also what keeps the mapping's size below from overflowing.
    if (bytes > kMaxFrameBytes) {
        WLog_ERR(RDP_CLIENT_TAG, "a frame of %zu rows of %zu bytes (%zu bytes) is past the bound of %zu bytes: refused",
                 height, stride, bytes, kMaxFrameBytes);
        return nullptr;
    }
    // A mapping of its own, so that it goes back to the system whole rather
    // than staying in the C library's heap once freed; the pixels start
    // kFirstPixelOffset into it (see the header).
    const size_t size = roundedUpToPages(kFirstPixelOffset + bytes);
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        WLog_ERR(RDP_CLIENT_TAG, "no memory for a frame of %zu bytes: %s", bytes, std::strerror(errno));
        return nullptr;
    }
    // Opaque black: the window shows the frame as an opaque picture, and
    // the engine keeps every pixel drawn later opaque (OpaquePaint).
    const Mapping made{static_cast<uint8_t*>(p), size};
    std::fill_n(reinterpret_cast<uint32_t*>(made.firstPixel()), bytes / 4, kOpaqueBlack);
    // The GDI is handed the new frame only after this returns; until then
    // it draws into none, and nothing writes the frame being retired.
    unmap(previous_);
    if (current_.bytes) {
        giveBackPages(current_);
        heldInProcess_ -= current_.size;
    }
    previous_ = current_;
    current_ = made;
    heldInProcess_ += size;
    return current_.firstPixel();
}

void FrameBuffers::releaseAll()
{
    unmap(previous_);
    heldInProcess_ -= current_.size;
    unmap(current_);
}

void FrameBuffers::unmap(Mapping& mapping)
{
    if (mapping.bytes) {
        munmap(mapping.bytes, mapping.size);
    }
    mapping = {};
}

void FrameBuffers::giveBackPages(const Mapping& mapping)
{
    // A private anonymous mapping reads zeros once its pages are dropped. It
    // stays writable: a late writer (a picture wrapped before the resize)
    // only takes pages back until the next resize, where a read-only frame
    // would end the program.
    if (madvise(mapping.bytes, mapping.size, MADV_DONTNEED) != 0) {
        WLog_WARN(RDP_CLIENT_TAG, "an earlier frame keeps its %zu bytes until the next resize: %s", mapping.size,
                  std::strerror(errno));
    }
}

} // namespace rdp
