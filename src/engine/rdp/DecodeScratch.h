// Where a compressed bitmap is decoded before the engine writes it into the
// frame. It is not cleared: the decoder writes the whole bitmap before the
// frame reads it (FreeRDP's own handler decodes into memory it does not
// clear either). Hosts send tiles of 64 x 64 and strips at most 64 rows
// high: what those need (1 MiB holds such a strip of a 4K desktop) is kept
// from bitmap to bitmap. A larger bitmap's scratch is mapped for it alone
// and unmapped by giveBackLarge, so that one such bitmap does not hold its
// memory for the rest of the session (the allocator would keep a freed
// block of that size in its heap).
//
// Threads: one object per thread (the bitmap handler keeps one per client
// thread); no locks.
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

    // At least `size` bytes, or null when there is no memory for them.
    uint8_t* take(size_t size);

    // After every bitmap: what is more than tiles need goes back.
    void giveBackLarge();

private:
    void release();

    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
};

} // namespace rdp
