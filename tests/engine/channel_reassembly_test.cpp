// Joining FreeRDP's chunks into the host's messages, with the announced size
// capped and malformed messages dropped on their own.
#include <gtest/gtest.h>

#include <winpr/wtsapi.h>

#include <numeric>
#include <string>
#include <vector>

#include "engine/channels/ChannelReassembler.h"

using channels::ChannelReassembler;
using channels::ChunkResult;

namespace {

// Short names keep the case table readable; a 64-byte cap lets the oversize cases use small
// buffers.
constexpr uint32_t F = CHANNEL_FLAG_FIRST;
constexpr uint32_t L = CHANNEL_FLAG_LAST;
constexpr uint32_t kCap = 64;

// One addChunk call: bytes in this chunk, announced message total, flags, and the result it must
// return.
struct Chunk {
    uint32_t length;
    uint32_t total;
    uint32_t flags;
    ChunkResult expected;
};

struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    size_t completedLength; // length of the message take() gives at the end (0: none)
};

// Fills n bytes counting up from seed, wrapping through uint8_t; pattern(4, 10) gives 10, 11, 12,
// 13.
std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), seed);
    return v;
}

class Reassembly : public ::testing::TestWithParam<Case> {};

TEST_P(Reassembly, ChunksGiveTheExpectedResults)
{
    const Case& c = GetParam();
    ChannelReassembler r(kCap);
    std::vector<uint8_t> sent; // what the last message that began was made of
    uint8_t seed = 0;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
        const Chunk& chunk = c.chunks[i];
        const std::vector<uint8_t> data = pattern(chunk.length, seed);
        // The seed advances by each chunk's length, so consecutive chunks continue the count and a
        // lost, repeated or reordered chunk would change the joined bytes.
        seed = static_cast<uint8_t>(seed + chunk.length);
        // sent mirrors the reassembler. It restarts at each first chunk and keeps only the chunks
        // expected to be Partial or Complete.
        if (chunk.flags & F) {
            sent.clear();
        }
        if (chunk.expected == ChunkResult::Partial || chunk.expected == ChunkResult::Complete) {
            sent.insert(sent.end(), data.begin(), data.end());
        }
        EXPECT_EQ(r.addChunk(data.data(), chunk.length, chunk.total, chunk.flags), chunk.expected)
            << c.name << ", chunk " << i;
    }
    const std::vector<uint8_t> message = r.take();
    ASSERT_EQ(message.size(), c.completedLength) << c.name;
    if (c.completedLength) {
        // The message is compared with the tail of sent. In the stale-message case, sent holds
        // just the 5 bytes of the second first-chunk, and take() must give those 5.
        EXPECT_EQ(message, std::vector<uint8_t>(sent.end() - c.completedLength, sent.end()));
    }
    // After take() nothing may stay pending, whatever the case ended with.
    EXPECT_FALSE(r.pending());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Reassembly,
    ::testing::Values(
        Case{"one chunk", {{10, 10, F | L, ChunkResult::Complete}}, 10},
        Case{"three chunks",
             {{4, 12, F, ChunkResult::Partial}, {4, 12, 0, ChunkResult::Partial}, {4, 12, L, ChunkResult::Complete}},
             12},
        Case{"suspend and resume in between are ignored",
             {{4, 8, F, ChunkResult::Partial},
              {0, 0, CHANNEL_FLAG_SUSPEND, ChunkResult::Ignored},
              {0, 0, CHANNEL_FLAG_RESUME, ChunkResult::Ignored},
              {4, 8, L, ChunkResult::Complete}},
             8},
        Case{"a short last chunk drops the message",
             {{4, 12, F, ChunkResult::Partial}, {4, 12, L, ChunkResult::ReadError}},
             0},
        Case{"more bytes than announced drop the message",
             {{4, 6, F, ChunkResult::Partial}, {4, 6, L, ChunkResult::ReadError}},
             0},
        Case{"a new first chunk discards the stale message",
             {{4, 12, F, ChunkResult::Partial}, {5, 5, F | L, ChunkResult::Complete}},
             5},
        Case{"exactly the cap is accepted", {{kCap, kCap, F | L, ChunkResult::Complete}}, kCap},
        Case{"a size above the cap is skipped to its last chunk, the next message passes",
             {{8, kCap + 1, F, ChunkResult::TooLarge},
              {8, kCap + 1, 0, ChunkResult::Ignored},
              {8, kCap + 1, L, ChunkResult::Ignored},
              {3, 3, F | L, ChunkResult::Complete}},
             3},
        Case{"an oversized single chunk skips nothing after it",
             {{8, 0xFFFFFFFFu, F | L, ChunkResult::TooLarge}, {2, 2, F | L, ChunkResult::Complete}},
             2},
        Case{"a zero length is dropped", {{0, 0, F | L, ChunkResult::Empty}}, 0},
        Case{"a chunk without a first chunk is dropped",
             {{4, 8, L, ChunkResult::NoStart}, {4, 8, 0, ChunkResult::NoStart}},
             0},
        Case{"a stray last chunk leaves the completed message intact",
             {{2, 2, F | L, ChunkResult::Complete}, {2, 2, L, ChunkResult::NoStart}},
             2}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // Characters other than letters and digits become underscores, because gtest accepts only
        // those in parameter names.
        std::string name = info.param.name;
        for (char& ch : name) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST(ReassemblyCap, DefaultCapIsOneMebibyteAndBiggerIsNeverReserved)
{
    ChannelReassembler r;
    const uint8_t byte = 1;
    // A total one past kMaxMessageSize is refused even for a 1-byte chunk, and pending() stays
    // false, so nothing was kept for that size.
    EXPECT_EQ(r.addChunk(&byte, 1, ChannelReassembler::kMaxMessageSize + 1, F), ChunkResult::TooLarge);
    EXPECT_FALSE(r.pending());
    EXPECT_EQ(r.addChunk(&byte, 1, ChannelReassembler::kMaxMessageSize, F), ChunkResult::Partial);
    EXPECT_TRUE(r.pending());
}

TEST(ReassemblyCap, ResetForgetsTheMessageInProgress)
{
    ChannelReassembler r(kCap);
    const std::vector<uint8_t> data = pattern(4, 0);
    ASSERT_EQ(r.addChunk(data.data(), 4, 8, F), ChunkResult::Partial);
    // reset() drops the partial message, so the following last chunk is NoStart and take() returns
    // nothing.
    r.reset();
    EXPECT_EQ(r.addChunk(data.data(), 4, 8, L), ChunkResult::NoStart);
    EXPECT_TRUE(r.take().empty());
}

} // namespace
