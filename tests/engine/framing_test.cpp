// Field writers and readers: byte-exact frames and bounded reads.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/net/Framing.h"
#include "engine/net/ProxyHop.h"
#include "peers/platform_codec.h"

using peers::Bytes;
using peers::PeerDecoder;
using peers::PeerEncoder;

namespace {

// Copies n bytes from a raw buffer into Bytes, so a written frame can be compared with EXPECT_EQ
// against the encoder's output or a hex literal.
Bytes written(const uint8_t* p, size_t n)
{
    return Bytes(p, p + n);
}

// Reads two hex digits per byte and skips spaces, so "F8 21" gives 0xF8, 0x21; every byte must be
// written as exactly two digits.
Bytes bytesFromHex(const char* text)
{
    Bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

} // namespace

TEST(Framing, HopFrameMatchesTheWorkedExample)
{
    uint8_t frame[32];
    const size_t n = build_hop_frame(frame, sizeof(frame), "1.2.3.4", 8696);
    // The frame is 20 bytes: a 4-byte length of 16 (0x10), then 107 as 6B 00, eight zero bytes,
    // the address bytes 1 2 3 4, and 8696 = 0x21F8, which is stored low byte first as F8 21.
    EXPECT_EQ(written(frame, n), bytesFromHex("10 00 00 00 6B 00 00 00 00 00 00 00 00 00 01 02 03 04 F8 21"));
    // The same bytes must also come from the peer encoder, so the writer and the fake peer agree
    // on the layout.
    EXPECT_EQ(written(frame, n), PeerEncoder().u16(107).u64(0).ipv4(1, 2, 3, 4).u16(8696).frame());
}

TEST(Framing, InvalidNextHopBecomesAllOnes)
{
    uint8_t frame[32];
    // The cases are an empty text, too few parts, a host name, and a part above 255.
    for (const char* bad : {"", "1.2.3", "host.example", "256.1.1.1"}) {
        SCOPED_TRACE(bad);
        // A bad hop still gives a full 20-byte frame, not a short or empty one.
        ASSERT_EQ(build_hop_frame(frame, sizeof(frame), bad, 1), 20u);
        // The address field starts at offset 14: 4 for the length, 2 for the command and 8 for the
        // 64-bit field.
        EXPECT_EQ(written(frame + 14, 4), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    }
}

TEST(Framing, RegistrationFrameMatchesTheWorkedExample)
{
    uint8_t buf[128];
    FrameWriter w = frame_begin(buf, sizeof(buf));
    write_short(w, 33);
    write_int64(w, 0);
    write_string(w, "A");
    write_string(w, "B");
    write_string(w, "10.0.0.5");
    write_short(w, 50000);
    write_short(w, 0);
    write_int(w, 0);
    write_short(w, 101);
    write_short(w, 0);
    write_short(w, 0);
    const size_t n = frame_end(w);
    // The 46 body bytes are 2 + 8, three strings (4-byte count plus text: 5, 5, 12), then 2 + 2 +
    // 4 + 2 + 2 + 2; the length prefix 0x2E adds 4, giving 50.
    ASSERT_EQ(n, 50u);
    Bytes expected =
        bytesFromHex("2E 00 00 00 21 00 00 00 00 00 00 00 00 00 01 00 00 00 41 01 00 00 00 42 08 00 00 00");
    const Bytes address = peers::bytesOf("10.0.0.5");
    expected.insert(expected.end(), address.begin(), address.end());
    // 50000 is 0xC350, written as 50 C3; 101 is 0x65.
    const Bytes tail = bytesFromHex("50 C3 00 00 00 00 00 00 65 00 00 00 00 00");
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(written(buf, n), expected);
    EXPECT_EQ(written(buf, n), PeerEncoder()
                                   .u16(33)
                                   .u64(0)
                                   .str("A")
                                   .str("B")
                                   .str("10.0.0.5")
                                   .u16(50000)
                                   .u16(0)
                                   .u32(0)
                                   .u16(101)
                                   .u16(0)
                                   .u16(0)
                                   .frame());
}

TEST(Framing, FieldKindsAgreeWithTheFakeDecoder)
{
    uint8_t buf[128];
    FrameWriter w = frame_begin(buf, sizeof(buf));
    write_short(w, -2);
    write_int(w, 0xDEADBEEF);
    write_int64(w, -5);
    write_string(w, "");
    write_byte(w, 0xAB);
    write_fixed_text(w, "abcdefghijklmnopqrstuvwxyz", 20);
    write_fixed_text(w, "ab", 4);
    write_ipv4(w, "192.168.1.20");
    const size_t n = frame_end(w);
    // The decoder starts past the 4-byte length prefix, and the prefix itself must equal the body
    // size.
    PeerDecoder d(written(buf + 4, n - 4));
    EXPECT_EQ(PeerDecoder(written(buf, 4)).u32(), n - 4);
    // A short of -2 is read back unsigned as 0xFFFE.
    EXPECT_EQ(d.u16(), 0xFFFE);
    EXPECT_EQ(d.u32(), 0xDEADBEEFu);
    EXPECT_EQ(static_cast<int64_t>(d.u64()), -5);
    EXPECT_EQ(d.u32(), 0u); // the empty string is its zero count
    EXPECT_EQ(d.u8(), 0xAB);
    // A fixed field of 20 keeps only the first 20 of the 26 letters.
    EXPECT_EQ(d.fixedText(20), "abcdefghijklmnopqrst");
    EXPECT_EQ(d.fixedText(4), "ab");
    EXPECT_EQ(d.ipv4(), "192.168.1.20");
    // Nothing is left over, so every field took exactly its declared width.
    EXPECT_EQ(d.remaining(), 0u);
}

TEST(Framing, WriterNeverPassesItsBuffer)
{
    // The writer is given only 16 bytes, and the 4 extra bytes of 0xCC act as guards.
    uint8_t buf[16 + 4];
    std::memset(buf, 0xCC, sizeof(buf));
    FrameWriter w = frame_begin(buf, 16);
    write_short(w, 1);
    write_string(w, "0123456789"); // 14 bytes: does not fit after 4 + 2
    write_short(w, 2);
    EXPECT_TRUE(w.overflow);
    // Once the writer has overflowed, frame_end reports 0, and the later short write does not
    // clear that state.
    EXPECT_EQ(frame_end(w), 0u);
    for (size_t i = 16; i < sizeof(buf); ++i) {
        EXPECT_EQ(buf[i], 0xCC);
    }
}

TEST(Framing, ReadersReadTheFakeEncodersFields)
{
    const Bytes body = PeerEncoder()
                           .u16(0xFFFF)
                           .u16(8696)
                           .u32(0x80000001u)
                           .u64(0x0102030405060708ull)
                           .str("hello")
                           .ipv4(10, 0, 0, 5)
                           .u8(7)
                           .body();
    FrameReader r = frame_reader(body.data(), body.size());
    // 0xFFFF read as a signed short is -1.
    EXPECT_EQ(read_short(r), -1);
    EXPECT_EQ(read_ushort(r), 8696);
    EXPECT_EQ(read_int(r), 0x80000001u);
    EXPECT_EQ(read_int64(r), 0x0102030405060708ll);
    char text[16];
    EXPECT_EQ(read_string(r, text, sizeof(text)), 5u);
    EXPECT_STREQ(text, "hello");
    char ip[16];
    read_ipv4(r, ip, sizeof(ip));
    EXPECT_STREQ(ip, "10.0.0.5");
    EXPECT_EQ(read_byte(r), 7);
    EXPECT_EQ(frame_remaining(r), 0u);
}

TEST(Framing, ANumberCutByTheFrameEndReadsAsZero)
{
    const Bytes body = {0x01, 0x02, 0x03};
    FrameReader r = frame_reader(body.data(), body.size());
    // Three bytes cannot hold a 4-byte int, so the read gives 0 and still uses up the bytes that
    // remain.
    EXPECT_EQ(read_int(r), 0u);
    EXPECT_EQ(frame_remaining(r), 0u);
    EXPECT_EQ(read_short(r), 0);
    EXPECT_EQ(read_int64(r), 0);
    EXPECT_EQ(read_byte(r), 0);
}

TEST(Framing, StringLongerThanTheCapacityIsCutAndTheCursorStillAdvances)
{
    const Bytes body = PeerEncoder().str("abcdefghij").u16(42).body();
    FrameReader r = frame_reader(body.data(), body.size());
    char small[4];
    // The count of 10 does not fit in 4 bytes of room, so 3 bytes plus a terminator are copied and
    // the cursor skips all 10, which leaves 42 as the next field.
    EXPECT_EQ(read_string(r, small, sizeof(small)), 3u);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(read_short(r), 42);
}

TEST(Framing, StringLongerThanTheFrameTakesOnlyWhatRemains)
{
    Bytes body = PeerEncoder().u32(1000).raw(peers::bytesOf("xyz")).body();
    FrameReader r = frame_reader(body.data(), body.size());
    char text[64];
    EXPECT_EQ(read_string(r, text, sizeof(text)), 3u);
    EXPECT_STREQ(text, "xyz");
    EXPECT_EQ(frame_remaining(r), 0u);

    // No count at all: an empty text.
    const Bytes cut = {0x05, 0x00};
    r = frame_reader(cut.data(), cut.size());
    std::strcpy(text, "old");
    // A 2-byte tail cannot hold the count, so the old text is cleared.
    EXPECT_EQ(read_string(r, text, sizeof(text)), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(frame_remaining(r), 0u);
}

TEST(Framing, HugeStringCountDoesNotWrapTheBounds)
{
    const Bytes body = PeerEncoder().u32(0xFFFFFFFFu).u8('q').body();
    FrameReader r = frame_reader(body.data(), body.size());
    char text[8];
    // The count is near the 32-bit maximum, yet only the one remaining byte is taken.
    EXPECT_EQ(read_string(r, text, sizeof(text)), 1u);
    EXPECT_STREQ(text, "q");
    EXPECT_EQ(frame_remaining(r), 0u);
}
