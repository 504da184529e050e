// The frames of the cloud connection, byte for byte, and the texts built
// for them.
#include <gtest/gtest.h>

#include <string>

#include "engine/cloud/CloudMessages.h"
#include "peers/fake_platform.h"
#include "peers/platform_codec.h"

using peers::Bytes;
using peers::PeerEncoder;

namespace {

// Copies only the length bytes the builder reports writing, so the hex comparison covers exactly
// what was built and nothing past it.
Bytes built(const uint8_t* buffer, size_t length)
{
    return Bytes(buffer, buffer + length);
}

// Reads the text two hex digits at a time, so "0a1f" gives the bytes 10 and 31. A last odd digit
// is dropped, and a pair that is not hex makes std::stoul throw.
Bytes fromHex(const std::string& text)
{
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// A reader placed after the command of a whole frame (which must outlive it).
FrameReader afterCommand(const Bytes& frame)
{
    // Skips the 4 bytes in front of the command, then the 2-byte command itself. The frame needs
    // at least 4 bytes.
    FrameReader r = frame_reader(frame.data() + 4, frame.size() - 4);
    read_short(r);
    return r;
}

} // namespace

TEST(CloudMessages, RegistrationMatchesTheWorkedExample)
{
    RegistrationRequest r{"A", "B", "10.0.0.5", 50000};
    uint8_t buffer[128];
    // n is the count the builder returns, checked below against the 50 bytes of the expected
    // frame.
    const size_t n = build_registration_request(buffer, sizeof(buffer), r);
    EXPECT_EQ(peers::hex(built(buffer, n)), peers::hex(fromHex("2e000000"
                                                               "2100"
                                                               "0000000000000000"
                                                               "0100000041"
                                                               "0100000042"
                                                               "08000000"
                                                               "31302e302e302e35"
                                                               "50c3"
                                                               "0000"
                                                               "00000000"
                                                               "6500"
                                                               "0000"
                                                               "0000")));
    EXPECT_EQ(n, 50u);
}

TEST(CloudMessages, ConnectionTypeUserNameAndHeartbeat)
{
    uint8_t buffer[256];
    // The client id -2 must appear as 0xFFFFFFFFFFFFFFFE (~1ull) in the 64-bit field and as
    // 0xFFFFFFFE in the 32-bit one.
    size_t n = build_conn_type(buffer, sizeof(buffer), -2, 5);
    EXPECT_EQ(peers::hex(built(buffer, n)),
              peers::hex(PeerEncoder().u16(70).u64(~1ull).u32(0xFFFFFFFEu).u32(5).frame()))
        << "the client id is sign-extended into the q";
    // 18 is the 2 + 8 + 4 + 4 bytes of the encoder's four fields, after the 4 bytes in front.
    EXPECT_EQ(n, 4u + 18);

    n = build_user_name(buffer, sizeof(buffer), "SN", "user");
    EXPECT_EQ(peers::hex(built(buffer, n)),
              peers::hex(PeerEncoder().u16(75).u64(0).u32(0).u32(6).str("SN").str("user").frame()));
    // Beyond the 26, the 2 and 4 bytes are the texts "SN" and "user" themselves.
    EXPECT_EQ(n, 4u + 26 + 2 + 4);

    n = build_heartbeat(buffer, sizeof(buffer), 1001);
    EXPECT_EQ(peers::hex(built(buffer, n)), peers::hex(fromHex("06000000"
                                                               "1f00"
                                                               "e9030000")));
}

TEST(CloudMessages, RegistrationReplyGivesTheIdsAndTheSecondProxy)
{
    peers::RegistrationScript s;
    s.clientId = 77;
    s.cloudId = 88;
    s.secondProxy = "10.200.1.2";
    const Bytes frame = peers::registrationReplyFrame(s);
    FrameReader r = afterCommand(frame);
    const RegistrationReply reply = parse_registration_reply(r);
    EXPECT_EQ(reply.clientId, 77);
    EXPECT_EQ(reply.cloudId, 88);
    EXPECT_STREQ(reply.secondProxy, "10.200.1.2");
    EXPECT_EQ(frame_remaining(r), 0u);
}

TEST(CloudMessages, ACutRegistrationReplyReadsAsZeros)
{
    Bytes frame = peers::registrationReplyFrame(peers::RegistrationScript{});
    // Keeps 4 + 2 + 8 bytes and only 2 more, so the parse runs out partway through a field, and
    // every field must come back as zero or empty.
    frame.resize(4 + 2 + 8 + 2); // only half of the client id
    FrameReader r = afterCommand(frame);
    const RegistrationReply reply = parse_registration_reply(r);
    EXPECT_EQ(reply.clientId, 0);
    EXPECT_EQ(reply.cloudId, 0);
    EXPECT_STREQ(reply.secondProxy, "");
}

TEST(CloudMessages, PlatformCommandKeepsItsTextWithinTheBuffer)
{
    const std::string longText(1500, 'x');
    const Bytes frame = peers::platformCommandFrame(10, longText);
    FrameReader r = afterCommand(frame);
    const PlatformCommand command = parse_platform_command(r);
    EXPECT_EQ(command.subCommand, 10);
    // The 1500 characters sent come back cut to their first 1023.
    EXPECT_EQ(std::string(command.text), longText.substr(0, 1023));
}

TEST(CloudMessages, PublicUserNameAndForcedExitTexts)
{
    EXPECT_EQ(public_user_name("u", "n", "p"), "u(n)***p");
    // With a 300-character user name, the whole public name is cut to 255 characters.
    EXPECT_EQ(public_user_name(std::string(300, 'a').c_str(), "n", "p").size(), 255u);
    EXPECT_STREQ(forced_exit_default_text(0), "当前客户端已被强制退出！");
    EXPECT_STREQ(forced_exit_default_text(1), "当前帐套已被强制退出！");
}
