// Where a compressed bitmap is decoded before the engine writes it into the
// frame. It is not cleared: the decoder writes the whole bitmap before the
// frame reads it (FreeRDP's own handler decodes into memory it does not
// clear either).
//
// It is kept from bitmap to bitmap for the whole session, so that a host
// that sends a full-screen refresh again and again (or a large window as
// one bitmap) does not have every page of it mapped, zero-filled and
// unmapped again each time: a bitmap of a size already seen touches only
// pages already in place. What is kept never passes the frame's claim bound
// (claimBoundBytes: every bitmap the frame accepts fits in it), so it costs
// at most about one frame's bytes: it grows to the largest bitmap seen,
// mapped afresh for it alone, and only the pages a bitmap writes become
// resident. A frame that shrinks shrinks the scratch to its new bound
// (fitFrame, from the desktop resize), keeping the pages below it; the
// session's end gives it all back (release).
//
// Threads: one per session (RdpSession::decodeScratch, reached by the
// bitmap handler through the context); used only by the thread that
// processes the session's updates (the bitmap handler and the desktop
// resize, both under g_synclock_upd in the engine) and released once that
// thread no longer draws (the client's release, under g_synclock_upd). No
// locks of its own. Lifetime: the session's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdp {

class DecodeScratch {
public:
    DecodeScratch() = default;
    DecodeScratch(const DecodeScratch&) = delete;
    DecodeScratch& operator=(const DecodeScratch&) = delete;
    ~DecodeScratch();

    // At least `size` bytes for a bitmap of a frame whose claim bound is
    // `bound` bytes (size <= bound), or null when there is no memory for
    // them. The bytes stay the scratch's.
    uint8_t* take(size_t size, size_t bound);

    // The frame is now frameWidth x frameHeight: what is kept past its
    // claim bound goes back.
    void fitFrame(uint32_t frameWidth, uint32_t frameHeight);

    // Everything goes back; the next take maps afresh.
    void release();

    // The bytes mapped (not all of them need be resident).
    size_t mappedBytes() const { return size_; }

private:
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
};

} // namespace rdp
