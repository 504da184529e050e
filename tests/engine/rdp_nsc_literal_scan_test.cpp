// The scan for the next run in a run-length coded NSCodec plane stops at the
// first byte followed by the same byte, or at the limit, wherever the pair
// falls against the 16-byte steps of the scan.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/rdp/pixels/NscLiteralScan.h"

namespace {

TEST(NscLiteralScan, StopsAtTheFirstRepeatedByteOrAtTheLimit)
{
    int cases = 0;
    for (size_t limit = 0; limit <= 70; ++limit) {
        // A pair at every place up to one past the limit (the readable
        // byte), and none at all.
        for (size_t pair = 0; pair <= limit + 1; ++pair) {
            // Exactly limit + 1 bytes, so a read past them shows under the
            // address sanitizer; neighbours differ except at the pair.
            std::vector<uint8_t> bytes(limit + 1);
            for (size_t i = 0; i < bytes.size(); ++i) {
                bytes[i] = static_cast<uint8_t>(i * 37 + 11);
            }
            if (pair < limit) {
                bytes[pair + 1] = bytes[pair];
            }
            const size_t expected = pair < limit ? pair : limit;
            ASSERT_EQ(rdp::literalBytes(bytes.data(), limit), expected) << "limit " << limit << ", pair at " << pair;
            ++cases;
        }
    }
    RecordProperty("cases", cases);
}

TEST(NscLiteralScan, OnlyAPairStartingBeforeTheLimitStopsIt)
{
    const std::vector<uint8_t> bytes{1, 2, 3, 4, 4};
    EXPECT_EQ(rdp::literalBytes(bytes.data(), 3), 3u);
    EXPECT_EQ(rdp::literalBytes(bytes.data(), 4), 3u);
}

} // namespace
