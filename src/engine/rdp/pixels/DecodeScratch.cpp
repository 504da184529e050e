/*
 * Holds one anonymous mapping that take grows on demand and fitFrame trims to a frame's bound.
 * release unmaps it, and the destructor calls release.
 */
#include "engine/rdp/pixels/DecodeScratch.h"

#include <sys/mman.h>

#include <algorithm>

#include "engine/rdp/pixels/BitmapClaim.h"
#include "engine/rdp/pixels/Pages.h"

namespace rdp {

DecodeScratch::~DecodeScratch()
{
    release();
}

uint8_t* DecodeScratch::take(size_t size, size_t bound)
{
    if (size <= size_) {
        return bytes_;
    }
    // The old contents are dropped. If the new mapping fails, the scratch is left empty.
    release();
    // Whole pages, but none past the bound.
    const size_t mapped = std::min(roundedUpToPages(size), std::max(size, roundedDownToPages(bound)));
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        return nullptr;
    }
    bytes_ = static_cast<uint8_t*>(p);
    size_ = mapped;
    return bytes_;
}

void DecodeScratch::fitFrame(uint32_t frameWidth, uint32_t frameHeight)
{
    const size_t kept = roundedDownToPages(claimBoundBytes(frameWidth, frameHeight));
    if (size_ <= kept) {
        return;
    }
    if (kept == 0) {
        release();
        return;
    }
    // The pages below the new bound stay, with what is resident of them.
    munmap(bytes_ + kept, size_ - kept);
    size_ = kept;
}

void DecodeScratch::release()
{
    if (bytes_) {
        munmap(bytes_, size_);
    }
    bytes_ = nullptr;
    size_ = 0;
}

} // namespace rdp
