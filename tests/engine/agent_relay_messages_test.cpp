// Frames of the agent connection, the relay and the tunnel against the
// fakes' own encoder and the worked examples of the protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "agent_expected_bytes.h"
#include "engine/agent/AgentMessages.h"
#include "engine/relay/RelayMessages.h"
#include "engine/tunnel/TunnelPreamble.h"
#include "peers/platform_codec.h"

namespace {

using peers::Bytes;
using peers::PeerEncoder;

// Copies n bytes of a raw output buffer into Bytes so frames compare directly with the fake
// encoder's output.
Bytes bytes(const uint8_t* p, size_t n)
{
    return Bytes(p, p + n);
}

TEST(RelayMessages, RelayTargetFrameIsTheWorkedExample)
{
    uint8_t out[64];
    const size_t n = build_relay_target_frame(out, sizeof(out), "127.0.0.1", 3389);
    // A u32 body length of 15, then the address as a u32 length of 9 and its bytes, then port 3389
    // little-endian as 0x3D 0x0D (0x0D3D = 3389); 4 + 9 + 2 = 15.
    const Bytes expected = {0x0F, 0, 0, 0, 0x09, 0, 0, 0, '1', '2', '7', '.', '0', '.', '0', '.', '1', 0x3D, 0x0D};
    EXPECT_EQ(bytes(out, n), expected);
    // Parsing starts past the 4-byte length prefix and gets back the same address and port.
    const RelayTarget t = parse_relay_target(out + 4, n - 4);
    EXPECT_STREQ(t.address, "127.0.0.1");
    EXPECT_EQ(t.port, 3389);
}

TEST(RelayMessages, AnOverlongTargetAddressKeeps31Bytes)
{
    const Bytes body = PeerEncoder().str(std::string(40, 'a')).u16(7).body();
    const RelayTarget t = parse_relay_target(body.data(), body.size());
    // A 40-byte address is cut to 31 bytes, and the port after it is still read.
    EXPECT_EQ(std::string(t.address), std::string(31, 'a'));
    EXPECT_EQ(t.port, 7);
}

TEST(RelayMessages, FarTargetRequestAndReply)
{
    uint8_t out[128];
    const size_t n = build_far_target_request(out, sizeof(out), 2002, "127.0.0.1", 7300);
    // Body: u16 type 61, u64 0, u32 cloud id, u64 0, a u32 length plus 9 address bytes, u16 port:
    // 2+8+4+8+13+2 = 37, plus the 4-byte length prefix.
    EXPECT_EQ(n, 41u); // N = 37
    EXPECT_EQ(bytes(out, n), PeerEncoder().u16(61).u64(0).u32(2002).u64(0).str("127.0.0.1").u16(7300).frame());
    const Bytes accepted = PeerEncoder().u16(62).u64(9).u64(9).u32(2).body();
    // A type-62 reply yields its trailing u32, whether 2 or 100; a reply of another type yields
    // -1.
    EXPECT_EQ(parse_far_target_reply(accepted.data(), accepted.size()), 2);
    const Bytes refused = PeerEncoder().u16(62).u64(0).u64(0).u32(100).body();
    EXPECT_EQ(parse_far_target_reply(refused.data(), refused.size()), 100);
    const Bytes other = PeerEncoder().u16(63).u64(0).u64(0).u32(1).body();
    EXPECT_EQ(parse_far_target_reply(other.data(), other.size()), -1);
}

TEST(RelayMessages, CleanSessionRequest)
{
    uint8_t out[128];
    const size_t n = build_clean_session_request(out, sizeof(out), "sessusr");
    // .frame() is the body with its length prefix, the whole of what build_clean_session_request
    // writes.
    EXPECT_EQ(bytes(out, n), PeerEncoder().u16(51).u32(0).str("sessusr").u16(0).frame());
}

TEST(RelayMessages, UserNumberFromTheNinthCharacter)
{
    // The number is read from the ninth character (index 8): blanks and a sign may lead, trailing
    // text is ignored, and names of 8 characters or fewer give 0. The value is kept to 16 bits, so
    // 70000 gives 70000 & 0xFFFF = 4464 and -1 gives 0xFFFF.
    struct Case {
        const char* user;
        uint16_t number;
    } cases[] = {
        {"abcdefgh0012345", 12345},
        {"abcdefgh", 0},
        {"abcdefg", 0},
        {"", 0},
        {"abcdefgh  42x", 42},
        {"abcdefgh+7", 7},
        {"abcdefgh-1", 0xFFFF},
        {"abcdefghxyz", 0},
        {"abcdefgh70000", 70000 & 0xFFFF},
        {"abcdefgh99999999999999999999", 0xFFFF}, // saturates, no overflow
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relay_user_number(c.user), c.number) << c.user;
    }
}

TEST(RelayMessages, CloudcltHeaderLayout)
{
    uint8_t out[kCloudcltHeaderSize];
    build_cloudclt_header(out, {1001, 2002, "127.0.0.1-and-more", 3389, 12345});
    const Bytes expected = expectedCloudcltHeader(1001, 2002, "127.0.0.1-and-m", 3389, 12345);
    EXPECT_EQ(bytes(out, sizeof(out)), expected);
}

TEST(TunnelPreamble, GatewayRequestLayout)
{
    uint8_t out[kTunnelRequestSize];
    // Value-initialised, so every field not set below is zero or null.
    TunnelRequestFields f{};
    f.appServer = "apps.host.test.longer";
    f.rdpPort = 3389;
    f.sessionPort = 7400;
    const std::string user(70, 'u');
    f.user = user.c_str();
    f.a = 0;
    f.b = 1;
    f.c = 1;
    // 123 bytes is the whole request; the app server is cut to its 16 bytes and the 70-byte user
    // to 63 within its 64-byte field, both scrambled.
    ASSERT_EQ(build_tunnel_request(out, f), 123u);
    const Bytes expected = expectedTunnelRequest("apps.host.test.l", 3389, 7400, std::string(63, 'u'));
    EXPECT_EQ(bytes(out, 123), expected);
}

TEST(TunnelPreamble, TheQjw6FormIs19Bytes)
{
    uint8_t out[kTunnelRequestSize];
    TunnelRequestFields f{};
    f.a = 1;
    f.b = 2;
    f.c = 3;
    f.d = 0x0405;
    f.e = 0x0102030405060708ull;
    // For these fields the builder writes the short form: a 4-byte tag, u16 length 19, three u8, a
    // u16 and a u64, 4+2+3+2+8 = 19.
    ASSERT_EQ(build_tunnel_request(out, f), 19u);
    EXPECT_EQ(bytes(out, 19), PeerEncoder()
                                  .raw(peers::bytesOf("QJW6"))
                                  .u16(19)
                                  .u8(1)
                                  .u8(2)
                                  .u8(3)
                                  .u16(0x0405)
                                  .u64(0x0102030405060708ull)
                                  .body());
}

TEST(TunnelPreamble, ScramblingLeavesZeroBytesAlone)
{
    uint8_t text[] = {'A', 0, 0xFF, 1};
    // Each non-zero byte is lowered by the build's constant k modulo 256, so 1 - k wraps, while
    // the 0 byte stays 0.
    tunnel_scramble(text, sizeof(text));
    const uint8_t k = tunnelSubtrahend();
    EXPECT_EQ(text[0], static_cast<uint8_t>('A' - k));
    EXPECT_EQ(text[1], 0);
    EXPECT_EQ(text[2], static_cast<uint8_t>(0xFF - k));
    EXPECT_EQ(text[3], static_cast<uint8_t>(1 - k));
}

TEST(AgentMessages, SmallRequests)
{
    uint8_t out[128];
    size_t n = build_app_list_request(out, sizeof(out), "sess");
    EXPECT_EQ(bytes(out, n), PeerEncoder().u16(262).u32(0).str("sess").frame());
    n = build_icon_request(out, sizeof(out), "key-1");
    EXPECT_EQ(bytes(out, n), PeerEncoder().u16(264).u32(0).str("key-1").frame());
    n = build_agent_heartbeat(out, sizeof(out), "sess");
    EXPECT_EQ(bytes(out, n), PeerEncoder().u16(194).str("sess").frame());
    // The user is cut to a fixed 20-byte field: body 2+4+20 = 26, and 30 with the length prefix.
    n = build_agent_logoff(out, sizeof(out), "a-session-user-longer-than-20");
    EXPECT_EQ(n, 30u);
    EXPECT_EQ(bytes(out, n), PeerEncoder().u16(268).u32(0).fixedText("a-session-user-longe", 20).frame());
}

TEST(AgentMessages, LogonReplyStatusIsSignedAndFieldsAreCut)
{
    const Bytes body = PeerEncoder()
                           .u16(267)
                           .u32(0)
                           .u8(0xFA)
                           .str(std::string(300, 'i'))
                           .str("cs")
                           .u32(7300)
                           .str("app")
                           .str("123456")
                           .str("DOM")
                           .str(std::string(200, 's'))
                           .str("pw")
                           .u16(3389)
                           .u16(7400)
                           .body();
    LogonReplyFields f;
    parse_logon_reply(body.data(), body.size(), &f);
    // 0xFA read as a signed byte is -6; the 300-byte init program is kept to 255 bytes and the
    // 200-byte session user to 127.
    EXPECT_EQ(f.status, -6);
    EXPECT_EQ(std::string(f.initProgram), std::string(255, 'i'));
    EXPECT_EQ(f.csPort, 7300);
    EXPECT_EQ(std::string(f.sessionUser), std::string(127, 's'));
    EXPECT_STREQ(f.sessionPassword, "pw");
    EXPECT_EQ(f.rdpPort, 3389);
    EXPECT_EQ(f.sessionPort, 7400);
    // A reply cut short reads the missing fields as empty and 0.
    LogonReplyFields cut;
    // 20 bytes hold the type, the zero u32 and the status (7 bytes) and only part of the first
    // string, so the later fields stay empty and 0.
    parse_logon_reply(body.data(), 20, &cut);
    EXPECT_EQ(cut.status, -6);
    EXPECT_EQ(cut.rdpPort, 0);
    EXPECT_STREQ(cut.sessionUser, "");
}

TEST(AgentMessages, ApplicationRecordsToTheEndOfTheFrame)
{
    const Bytes body = PeerEncoder()
                           .u16(263)
                           .u32(0)
                           .str("1")
                           .str("A")
                           .str("pa")
                           .str("ka")
                           .str("x")
                           .str("11")
                           .str("B")
                           .str("pb")
                           .str("")
                           .str("")
                           .body();
    // Records are five strings each, read until the body runs out: default flag, name, path, icon
    // key and a fifth string; the second record here ends with two empty strings.
    AppListReader r = app_list_reader(body.data(), body.size());
    AppRecord a;
    ASSERT_TRUE(next_app_record(r, &a));
    EXPECT_TRUE(a.isDefault);
    EXPECT_STREQ(a.iconKey, "ka");
    ASSERT_TRUE(next_app_record(r, &a));
    EXPECT_FALSE(a.isDefault); // only exactly "1"
    EXPECT_STREQ(a.name, "B");
    EXPECT_FALSE(next_app_record(r, &a));
}

TEST(AgentMessages, IconCountBeyondTheFrameKeepsTheBytesPresent)
{
    // The count claims 1000 bytes but only 3 follow; the reply keeps the 3 that are present
    // instead of failing.
    const Bytes body = PeerEncoder().u16(265).u32(0).str("k").u32(1000).raw({1, 2, 3}).body();
    IconReply icon;
    ASSERT_TRUE(parse_icon_reply(body.data(), body.size(), &icon));
    EXPECT_STREQ(icon.key, "k");
    EXPECT_EQ(icon.length, 3u);
    EXPECT_EQ(bytes(icon.bytes, icon.length), (Bytes{1, 2, 3}));
    // Six body bytes or fewer are no icon at all.
    EXPECT_FALSE(parse_icon_reply(body.data(), 6, &icon));
}

} // namespace
