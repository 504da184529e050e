/*
 * Puts one static channel's chunks back together into whole messages. A first chunk resets the
 * state and reserves the announced size, later chunks are appended, and the last chunk must bring
 * the length to exactly that size. Once a message is complete, take() swaps it out and resets the
 * reassembler.
 */
#include "engine/channels/ChannelReassembler.h"

#include <winpr/wtsapi.h>

#include <new>

namespace channels {

ChunkResult ChannelReassembler::addChunk(const uint8_t* data, uint32_t length, uint32_t totalLength, uint32_t flags)
{
    // Suspend and resume notices carry no message data.
    if (flags & (CHANNEL_FLAG_SUSPEND | CHANNEL_FLAG_RESUME)) {
        return ChunkResult::Ignored;
    }
    if (flags & CHANNEL_FLAG_FIRST) {
        // A new message replaces whatever was left of the previous one.
        reset();
        if (totalLength > max_) {
            // An oversized message is skipped; if its first chunk is not also its last, the chunks
            // that follow are ignored until the one flagged LAST.
            skipping_ = !(flags & CHANNEL_FLAG_LAST);
            return ChunkResult::TooLarge;
        }
        if (totalLength == 0) {
            return ChunkResult::Empty;
        }
        try {
            message_.reserve(totalLength);
        } catch (const std::bad_alloc&) {
            return ChunkResult::NoMemory;
        }
        expected_ = totalLength;
        active_ = true;
    } else if (skipping_) {
        if (flags & CHANNEL_FLAG_LAST) {
            skipping_ = false;
        }
        return ChunkResult::Ignored;
    } else if (!active_) {
        return ChunkResult::NoStart;
    }

    // The check is written as a subtraction, which cannot overflow because message_.size() never
    // exceeds expected_. Example: for an announced 10 bytes, chunks of 6 then 4 pass; a second
    // chunk of 5 fails, since 5 > 10 - 6.
    if (length > expected_ - message_.size() || (length > 0 && !data)) {
        reset();
        return ChunkResult::ReadError;
    }
    message_.insert(message_.end(), data, data + length);
    if (!(flags & CHANNEL_FLAG_LAST)) {
        return ChunkResult::Partial;
    }
    // A LAST chunk that leaves the message short, such as 6 of 10 bytes, drops it.
    if (message_.size() != expected_) {
        reset();
        return ChunkResult::ReadError;
    }
    active_ = false;
    complete_ = true;
    return ChunkResult::Complete;
}

std::vector<uint8_t> ChannelReassembler::take()
{
    std::vector<uint8_t> out;
    // Without a complete message this returns empty but still discards any partial one.
    if (complete_) {
        out.swap(message_);
    }
    reset();
    return out;
}

void ChannelReassembler::reset()
{
    message_.clear();
    // Frees the reserved capacity, so a large message does not keep its memory after it is done.
    message_.shrink_to_fit();
    expected_ = 0;
    active_ = false;
    skipping_ = false;
    complete_ = false;
}

} // namespace channels
