// The frame buffers FreeRDP's software GDI draws into. The engine allocates
// them itself (gdi_init_ex / gdi_resize_ex with no free function), so
// replacing the surface on a desktop resize retires the old buffer instead of
// freeing it under a reader; all of them are freed only when the connection
// stops. Callers hold g_synclock_upd around every use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rdp {

class FrameBuffers {
public:
    FrameBuffers() = default;
    ~FrameBuffers() { releaseAll(); }
    FrameBuffers(const FrameBuffers&) = delete;
    FrameBuffers& operator=(const FrameBuffers&) = delete;

    // A buffer of stride * height bytes of opaque black (B, G, R 0, the
    // fourth byte 0xFF) that becomes the current one;
    // the previous current buffer is retired. Null when out of memory.
    uint8_t* allocate(size_t stride, size_t height);
    uint8_t* current() const { return current_; }
    size_t retiredCount() const { return retired_.size(); }
    void releaseAll();

private:
    uint8_t* current_ = nullptr;
    std::vector<uint8_t*> retired_;
};

} // namespace rdp
