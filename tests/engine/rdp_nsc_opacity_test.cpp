// The opacity check of an NSCodec alpha plane says "opaque" exactly when the
// decoder draws 0xFF into every pixel's fourth byte, for every way a plane
// can be coded, and "not opaque" for every plane the decoder refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/rdp/pixels/NscDecoding.h"
#include "engine/rdp/pixels/NscOpacity.h"

namespace {

constexpr uint32_t kWidth = 8;
constexpr uint32_t kHeight = 4;
constexpr uint32_t kPlaneBytes = kWidth * kHeight;

// A message whose colour planes are not sent (all 0xFF) and whose alpha
// plane is `alpha` as it stands.
std::vector<uint8_t> messageWithAlpha(const std::vector<uint8_t>& alpha)
{
    std::vector<uint8_t> m(20, 0);
    const uint32_t n = static_cast<uint32_t>(alpha.size());
    for (int b = 0; b < 4; ++b) {
        m[12 + b] = static_cast<uint8_t>(n >> (8 * b));
    }
    m[16] = 1; // colour loss level
    m.insert(m.end(), alpha.begin(), alpha.end());
    return m;
}

std::vector<uint8_t> bytes(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

const std::vector<uint8_t> kOpaqueTail = {0xFF, 0xFF, 0xFF, 0xFF};

struct Decoded {
    bool ok = false;
    bool everyPixelOpaque = false;
};

Decoded decodeAlpha(const std::vector<uint8_t>& message)
{
    std::vector<uint8_t> frame(size_t{kPlaneBytes} * 4, 0);
    Decoded d;
    d.ok = rdp::decodeNscBitmap(message.data(), message.size(), kWidth, kHeight,
                                rdp::NscTarget{frame.data(), kWidth * 4, kWidth, kHeight});
    d.everyPixelOpaque = true;
    for (uint32_t i = 0; i < kPlaneBytes; ++i) {
        d.everyPixelOpaque = d.everyPixelOpaque && frame[4 * i + 3] == 0xFF;
    }
    return d;
}

TEST(NscOpacity, AgreesWithTheDecoderOnEveryCoding)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> alpha;
        bool decodes;
        bool opaque;
    };
    std::vector<uint8_t> rawFaintLast(kPlaneBytes, 0xFF);
    rawFaintLast.back() = 0xFE;
    const std::vector<Case> cases = {
        {"no plane sent", {}, true, true},
        {"raw, all opaque", std::vector<uint8_t>(kPlaneBytes, 0xFF), true, true},
        {"raw, more bytes sent than the plane has", std::vector<uint8_t>(kPlaneBytes + 3, 0xFF), true, true},
        {"raw, its last pixel faint", rawFaintLast, true, false},
        // 18 + 10 + the tail of 4: runs with one-byte lengths (length - 2).
        {"two short opaque runs", bytes({{0xFF, 0xFF, 16}, {0xFF, 0xFF, 8}, kOpaqueTail}), true, true},
        {"an opaque run, then a transparent one", bytes({{0xFF, 0xFF, 16}, {0x00, 0x00, 8}, kOpaqueTail}), true, false},
        {"a long opaque run", bytes({{0xFF, 0xFF, 0xFF, 28, 0, 0, 0}, kOpaqueTail}), true, true},
        {"one faint literal among opaque runs", bytes({{0xFF, 0xFF, 16}, {0x80}, {0xFF, 0xFF, 7}, kOpaqueTail}), true,
         false},
        // Damaged planes: the decoder refuses them, so none is opaque.
        {"a run reaching into the raw tail", bytes({{0xFF, 0xFF, 27}, kOpaqueTail}), false, false},
        {"a raw tail cut short", {0xFF, 0xFF, 26, 0xFF, 0xFF, 0xFF}, false, false},
        {"a long run length cut short", {0xFF, 0xFF, 0xFF, 28, 0}, false, false},
        {"sent bytes ending before the plane does", {0xFF, 0xFF, 16}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> message = messageWithAlpha(c.alpha);
        const Decoded decoded = decodeAlpha(message);
        ASSERT_EQ(decoded.ok, c.decodes);
        if (decoded.ok) {
            EXPECT_EQ(decoded.everyPixelOpaque, c.opaque) << "the case's own expectation is wrong";
        }
        EXPECT_EQ(rdp::nscAlphaIsOpaque(message.data(), message.size(), kWidth, kHeight), c.opaque);
    }
}

TEST(NscOpacity, RefusesAHeaderThatClaimsMoreThanTheMessage)
{
    std::vector<uint8_t> message = messageWithAlpha({});
    message[0] = 1; // one byte of luma that is not there
    EXPECT_FALSE(rdp::nscAlphaIsOpaque(message.data(), message.size(), kWidth, kHeight));
    EXPECT_FALSE(rdp::nscAlphaIsOpaque(nullptr, 0, kWidth, kHeight));
}

} // namespace
