// The frame buffers FreeRDP's software GDI draws into. The engine makes them
// itself (gdi_init_ex / gdi_resize_ex with no free function, so the GDI never
// frees them), each in a mapping of its own that goes back to the system
// whole: a host that resizes its session again and again costs one frame,
// not one per resize, and a session whose client is released holds none.
//
// A frame's first pixel sits kFirstPixelOffset bytes into its mapping, not
// at the page's start. The window copies the frame 1:1 into Qt's backing
// store, an X shared-memory image that starts on a page, row by row at the
// same stride: a source at the same place in its page as its destination
// slows that copy (its loads wait on its earlier stores whose addresses
// match in their low 12 bits). 64 bytes keeps the first pixel as aligned as
// FreeRDP's SIMD primitives want it (16 bytes, as the frames its GDI makes
// itself are) and at a cache line's start.
//
// A session holds its current frame and, from its last resize, the frame
// before: that one keeps its addresses but none of its memory (its pages go
// back at the resize and it reads zeros), so a reader that still holds its
// address never faults. Its addresses go at the next resize, or when the
// connection's client is released.
//
// Threads and locks: no lock of its own; every call (and every read of a
// frame) is made under g_synclock_upd. Lifetime: the session's; releaseAll
// at the client's release gives everything back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace rdp {

class FrameBuffers {
public:
    // The largest frame a host may have: 8192 x 8192 at 4 bytes a pixel.
    // A desktop size comes from the host (16 bits each way, up to 16 GiB
    // of frame), and the frame is mapped and filled whole.
    static constexpr size_t kMaxFrameBytes = size_t{8192} * 8192 * 4;
    // Where the first pixel sits in a frame's mapping (see above).
    static constexpr size_t kFirstPixelOffset = 64;

    FrameBuffers() = default;
    ~FrameBuffers() { releaseAll(); }
    FrameBuffers(const FrameBuffers&) = delete;
    FrameBuffers& operator=(const FrameBuffers&) = delete;

    // A buffer of stride * height bytes of opaque black (B, G, R 0, the
    // fourth byte 0xFF) that becomes the current one; the previous current
    // one gives its pages back and stays readable until the next allocate.
    // Null (and nothing changed, nothing mapped) past kMaxFrameBytes, and
    // when out of memory.
    uint8_t* allocate(size_t stride, size_t height);
    uint8_t* current() const { return current_.firstPixel(); }
    void releaseAll();

    // The bytes every session's frames hold in memory: their current
    // frames' mappings.
    static size_t heldBytesInProcess() { return heldInProcess_.load(); }

private:
    // A whole mapping; the frame's pixels start kFirstPixelOffset into it.
    struct Mapping {
        uint8_t* bytes = nullptr;
        size_t size = 0;
        uint8_t* firstPixel() const { return bytes ? bytes + kFirstPixelOffset : nullptr; }
    };

    static void unmap(Mapping& mapping);
    // Gives the mapping's pages back, keeping its addresses readable.
    static void giveBackPages(const Mapping& mapping);

    Mapping current_;
    Mapping previous_;
    static std::atomic<size_t> heldInProcess_;
};

} // namespace rdp
