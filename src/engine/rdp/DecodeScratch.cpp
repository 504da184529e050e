/*
 * Hands out one reusable decode buffer that grows only when asked for more than it holds; size_
 * alone records how it was obtained, so release unmaps a block above 1 MiB and deletes a smaller
 * one.
 */
#include "engine/rdp/DecodeScratch.h"

#include <sys/mman.h>

#include <new>

namespace rdp {
namespace {

constexpr size_t kKeptBytes = size_t{1} << 20;

} // namespace

DecodeScratch::~DecodeScratch()
{
    release();
}

uint8_t* DecodeScratch::take(size_t size)
{
    if (size <= size_) {
        return bytes_;
    }
    release();
    if (size > kKeptBytes) {
        void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        bytes_ = mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
    } else {
        bytes_ = new (std::nothrow) uint8_t[size];
    }
    // After a failed allocation the size is 0, so the next take tries again.
    size_ = bytes_ ? size : 0;
    return bytes_;
}

void DecodeScratch::giveBackLarge()
{
    if (size_ > kKeptBytes) {
        release();
    }
}

void DecodeScratch::release()
{
    if (size_ > kKeptBytes) {
        munmap(bytes_, size_);
    } else {
        delete[] bytes_;
    }
    bytes_ = nullptr;
    size_ = 0;
}

} // namespace rdp
