// Joins the chunks FreeRDP delivers for one static channel into whole
// messages. The host announces each message's size in its first chunk; that
// size is capped, so a host cannot make the client reserve gigabytes, and a
// malformed message is dropped on its own instead of ending the session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace channels {

enum class ChunkResult {
    Partial,   // more chunks of this message are due
    Complete,  // the message is whole: take() it
    Ignored,   // suspend/resume notice, or the rest of a message being skipped
    TooLarge,  // the first chunk announced more than the cap: the message is skipped
    Empty,     // a message of no bytes: nothing to hand on
    NoStart,   // a chunk with no first chunk before it
    ReadError, // the chunks do not add up to the announced size
    NoMemory,  // the message could not be held
};

class ChannelReassembler {
public:
    // The largest message the host sends is a few kilobytes (a window title
    // and path, a language list); a megabyte leaves ample room.
    static constexpr uint32_t kMaxMessageSize = 1024 * 1024;

    explicit ChannelReassembler(uint32_t maxMessageSize = kMaxMessageSize) : max_(maxMessageSize) {}

    // One chunk with FreeRDP's CHANNEL_FLAG_* flags.
    ChunkResult addChunk(const uint8_t* data, uint32_t length, uint32_t totalLength, uint32_t flags);
    // The completed message; the reassembler is empty afterwards.
    std::vector<uint8_t> take();
    // Forgets any message in progress.
    void reset();
    bool pending() const { return active_; }

private:
    const uint32_t max_;
    std::vector<uint8_t> message_;
    uint32_t expected_ = 0;
    bool active_ = false;
    bool skipping_ = false;
    bool complete_ = false;
};

} // namespace channels
