// The frames of platform selection against the fake peers' own encoder,
// the bounds of the discovery reply, the gateway decision and the gateway's
// answer rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/api/CalvoraEvents.h"
#include "engine/core/PlatformLists.h"
#include "engine/platform/GatewayCheck.h"
#include "engine/platform/PlatformSelection.h"
#include "engine/platform/SelectionMessages.h"
#include "peers/fake_cloud_centre.h"
#include "peers/fake_platform.h"
#include "peers/platform_codec.h"

using peers::Bytes;
using peers::PeerEncoder;

namespace {

// Copies the first length bytes that a build_ function wrote, so they can be compared with the
// encoder's frame.
Bytes built(size_t length, const uint8_t* buffer)
{
    return Bytes(buffer, buffer + length);
}

// The body of a whole frame (after its length field).
Bytes bodyOf(const Bytes& frame)
{
    return Bytes(frame.begin() + 4, frame.end());
}

std::vector<std::string> entryTexts(const tagDYNPLTREP_* reply)
{
    std::vector<std::string> out;
    for (const tagCLDPLTADDR_* e = reply->entries; e; e = e->next) {
        out.push_back(std::string(e->name) + "@" + e->address + ":" + std::to_string(e->port));
    }
    return out;
}

} // namespace

// The frame is a 4-byte length plus 50 fixed bytes plus one byte per text character: 1+8+1+1+1 for
// G, the address, H, S and I, so 66 in all. The two empty texts add nothing.
TEST(SelectionMessages, ProbeRequestIsFiftyBytesPlusItsTexts)
{
    ProbeRequest r{"G", "10.0.0.5", "H", "S", "I"};
    uint8_t buffer[256];
    const size_t n = build_probe_request(buffer, sizeof(buffer), r);
    const Bytes expected = PeerEncoder()
                               .u16(55)
                               .u64(0)
                               .str("G")
                               .u32(0)
                               .u64(~0ull)
                               .str("10.0.0.5")
                               .str("")
                               .str("")
                               .str("H")
                               .str("S")
                               .str("I")
                               .frame();
    EXPECT_EQ(peers::hex(built(n, buffer)), peers::hex(expected));
    EXPECT_EQ(n, 4u + 50 + 1 + 8 + 1 + 1 + 1);
}

TEST(SelectionMessages, DiscoveryRequestCarriesTheGroup)
{
    uint8_t buffer[64];
    const size_t n = build_discovery_request(buffer, sizeof(buffer), "B");
    // 16 fixed bytes, plus one byte for the group text "B".
    EXPECT_EQ(peers::hex(built(n, buffer)), peers::hex(PeerEncoder().u16(77).u64(0).u16(0).str("B").frame()));
    EXPECT_EQ(n, 4u + 16 + 1);
}

// Status 1 parses but carries no fields. Status 10 means offline, while status 7 and a wrong
// command are failures.
TEST(SelectionMessages, ProbeAnswerStatuses)
{
    struct Case {
        peers::ProbeScript script;
        int code;
    };
    peers::ProbeScript full;
    full.flags = 0x85;
    full.gatewayIp = "10.20.30.40";
    full.gatewayPort = 4455;
    full.group = "g-1";
    full.csPort = 6001;
    peers::ProbeScript noFields;
    noFields.status = 1;
    peers::ProbeScript offline;
    offline.status = 10;
    peers::ProbeScript refused;
    refused.status = 7;
    peers::ProbeScript wrongCommand;
    wrongCommand.command = 57;
    const Case cases[] = {
        {full, 0},
        {noFields, 0},
        {offline, CMD_CODE_CLOUD_SERVER_OFFLINE},
        {refused, CMD_CODE_CLOUD_SERVER_FAILED},
        {wrongCommand, CMD_CODE_CLOUD_SERVER_FAILED},
    };
    for (const Case& c : cases) {
        const Bytes body = bodyOf(peers::probeAnswerFrame(c.script));
        tagCLDPLTCONN_ answer = {};
        // Filling the answer with 0x5A first shows that the parser writes every field itself: in
        // the status-1 case each field must come out as zero or empty, not 0x5A.
        std::memset(&answer, 0x5A, sizeof(answer));
        answer.next = nullptr;
        EXPECT_EQ(parse_probe_answer(body.data(), body.size(), &answer), c.code)
            << "status " << c.script.status << " command " << c.script.command;
        if (c.code != 0) {
            continue;
        }
        const bool fields = c.script.status == 0;
        EXPECT_EQ(answer.flags, fields ? 0x85u : 0u);
        EXPECT_STREQ(answer.gatewayIp, fields ? "10.20.30.40" : "");
        EXPECT_EQ(answer.gatewayPort, fields ? 4455 : 0);
        EXPECT_STREQ(answer.group, fields ? "g-1" : "");
        EXPECT_EQ(answer.csPort, fields ? 6001 : 0);
    }
}

TEST(SelectionMessages, ProbeAnswerKeepsFifteenCharactersOfTheGateway)
{
    peers::ProbeScript s;
    s.gatewayIp = "123.123.123.1234567";
    s.gatewayPort = 9;
    const Bytes body = bodyOf(peers::probeAnswerFrame(s));
    tagCLDPLTCONN_ answer = {};
    ASSERT_EQ(parse_probe_answer(body.data(), body.size(), &answer), 0);
    EXPECT_STREQ(answer.gatewayIp, "123.123.123.123");
    // If the parser skipped only the 15 bytes it kept, the port would be read from the middle of
    // the text.
    EXPECT_EQ(answer.gatewayPort, 9) << "the cut text still skips its whole field";
}

// Unnamed entries are named by their position and the reply weighs as many as its entries, 3,
// while the wanted count comes through as 2.
TEST(SelectionMessages, AddressListRepliesAreNamedByPositionAndWeighedByCount)
{
    peers::DiscoveryScript s;
    s.wanted = 2;
    s.platforms = {{"", "127.0.0.1", 7001}, {"", "127.0.0.2", 7002}, {"", "10.1.2.3", 7003}};
    const Bytes body = bodyOf(peers::discoveryReplyFrame(s));
    tagDYNPLTREP_* reply = nullptr;
    ASSERT_EQ(parse_discovery_reply(body.data(), body.size(), &reply), 0);
    EXPECT_EQ(entryTexts(reply), (std::vector<std::string>{"Dyn00000@127.0.0.1:7001", "Dyn00001@127.0.0.2:7002",
                                                           "Dyn00002@10.1.2.3:7003"}));
    EXPECT_EQ(reply->weight, 3);
    EXPECT_EQ(reply->wanted, 2);
    freeDiscoveryReplies(reply);
}

TEST(SelectionMessages, NamedRepliesCarryTheirWeightAndNames)
{
    peers::DiscoveryScript s;
    s.x = 42;
    s.platforms = {{"north", "127.0.0.1", 7001}, {"a-name-that-is-longer-than-thirty-one", "127.0.0.3", 7003}};
    const Bytes body = bodyOf(peers::discoveryReplyFrame(s));
    tagDYNPLTREP_* reply = nullptr;
    ASSERT_EQ(parse_discovery_reply(body.data(), body.size(), &reply), 0);
    // A long name is cut to 31 characters.
    EXPECT_EQ(entryTexts(reply),
              (std::vector<std::string>{"north@127.0.0.1:7001", "a-name-that-is-longer-than-thir@127.0.0.3:7003"}));
    EXPECT_EQ(reply->weight, 42);
    EXPECT_EQ(reply->wanted, 0);
    freeDiscoveryReplies(reply);
}

TEST(SelectionMessages, DiscoveryCountsAreBoundedByTheBytesPresent)
{
    struct Case {
        const char* what;
        int64_t x;
        int count;
        size_t platforms;
        int code;
        size_t entries;
    };
    // A count larger than the entries sent yields only the entries present. A count with its top
    // bit set, a count of zero, or no entries at all means offline with no reply; x of -1 gives
    // the address-list form, whose weight equals its entry count.
    const Case cases[] = {
        {"more addresses announced than sent", -1, 9, 2, 0, 2},
        {"more names announced than sent", 5, 9, 2, 0, 2},
        {"a count with its top bit set", -1, 0x8001, 2, CMD_CODE_CLOUD_SERVER_OFFLINE, 0},
        {"count zero", -1, 0, 2, CMD_CODE_CLOUD_SERVER_OFFLINE, 0},
        {"no entries at all", 5, -1, 0, CMD_CODE_CLOUD_SERVER_OFFLINE, 0},
    };
    for (const Case& c : cases) {
        peers::DiscoveryScript s;
        s.x = c.x;
        s.count = c.count;
        for (size_t i = 0; i < c.platforms; ++i) {
            s.platforms.push_back({"p" + std::to_string(i), "127.0.0.1", uint16_t(7000 + i)});
        }
        const Bytes body = bodyOf(peers::discoveryReplyFrame(s));
        tagDYNPLTREP_* reply = nullptr;
        EXPECT_EQ(parse_discovery_reply(body.data(), body.size(), &reply), c.code) << c.what;
        EXPECT_EQ(reply ? static_cast<size_t>(countPlatformEntries(reply->entries)) : 0u, c.entries) << c.what;
        if (reply && c.x == -1) {
            EXPECT_EQ(reply->weight, static_cast<int64_t>(c.entries)) << c.what;
        }
        freeDiscoveryReplies(reply);
    }
}

TEST(SelectionMessages, ANamedEntryCutOffByTheFrameIsNotTaken)
{
    peers::DiscoveryScript s;
    s.x = 5;
    s.platforms = {{"whole", "127.0.0.1", 7001}, {"cut", "127.0.0.2", 7002}};
    Bytes body = bodyOf(peers::discoveryReplyFrame(s));
    // The last three bytes of the body are cut, so the second entry is incomplete; it is dropped,
    // and the complete first entry and the success result are kept.
    body.resize(body.size() - 3); // the second entry loses part of its address and port
    tagDYNPLTREP_* reply = nullptr;
    ASSERT_EQ(parse_discovery_reply(body.data(), body.size(), &reply), 0);
    EXPECT_EQ(entryTexts(reply), (std::vector<std::string>{"whole@127.0.0.1:7001"}));
    freeDiscoveryReplies(reply);
}

TEST(SelectionMessages, AWrongDiscoveryCommandIsAnOtherFailure)
{
    peers::DiscoveryScript s;
    s.command = 79;
    s.platforms = {{"", "127.0.0.1", 7001}};
    const Bytes body = bodyOf(peers::discoveryReplyFrame(s));
    tagDYNPLTREP_* reply = nullptr;
    // A wrong command fails without handing back any reply, so there is nothing to free.
    EXPECT_EQ(parse_discovery_reply(body.data(), body.size(), &reply), CMD_CODE_CLOUD_SERVER_FAILED);
    EXPECT_EQ(reply, nullptr);
}

TEST(GatewayDecision, ModesByCloudModeAddressesAndFlags)
{
    struct Case {
        int32_t cloudMode;
        const char* platform;
        const char* gateway;
        uint32_t flags;
        int32_t connMode;
        int32_t wantMode;
        const char* wantGateway;
    };
    const Case cases[] = {
        {0, "127.0.0.1", "10.1.1.1", 0, 0, 0, "10.1.1.1"},
        {0, "127.0.0.1", "10.1.1.1", 0x80, 0, 2, ""},
        {0, "127.0.0.1", "", 0, 0, 0, ""},
        {0, "127.0.0.1", "", 0x80, 0, 2, ""},
        {0, "127.0.0.1", "10.1.1.1", 0, 1, 1, ""},
        {0, "8.8.8.8", "10.1.1.1", 0, 0, 0, "10.1.1.1"},
        {1, "8.8.8.8", "10.1.1.1", 0, 0, 2, ""},
        {1, "127.0.0.1", "10.1.1.1", 0, 0, 2, ""},
        {1, "platform.example", "10.1.1.1", 0, 0, 2, ""},
        {1, "192.168.1.7", "10.1.1.1", 0, 0, 0, "192.168.1.7"},
        {1, "192.168.1.7", "192.168.1.7", 0, 0, 0, "192.168.1.7"},
        {1, "172.16.0.1", "10.1.1.1", 0, 0, 0, "172.16.0.1"},
        {1, "172.32.0.1", "10.1.1.1", 0, 0, 2, ""},
        {1, "10.9.9.9", "10.1.1.1", 0x80, 0, 2, ""},
        {1, "10.9.9.9", "", 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const GatewayDecision d = decide_gateway(c.cloudMode, c.platform, c.gateway, c.flags, c.connMode);
        EXPECT_EQ(d.connMode, c.wantMode) << c.cloudMode << " " << c.platform << " " << c.gateway;
        EXPECT_EQ(d.gatewayIp, c.wantGateway) << c.cloudMode << " " << c.platform << " " << c.gateway;
    }
}

TEST(GatewayCheck, AnswerTexts)
{
    // Besides the exact text "replyfromgateway", the cases accept 17-character texts that contain
    // a dash. A length of 16 or 18, or 17 characters with no dash, fails, as does the empty text.
    EXPECT_TRUE(gateway_answer_passes("replyfromgateway"));
    EXPECT_TRUE(gateway_answer_passes("00-11-22-33-44-55"));
    EXPECT_TRUE(gateway_answer_passes("-abcdefghijklmnop"));
    EXPECT_FALSE(gateway_answer_passes("00-11-22-33-44-5"));
    EXPECT_FALSE(gateway_answer_passes("00-11-22-33-44-555"));
    EXPECT_FALSE(gateway_answer_passes("00112233445566778"));
    EXPECT_FALSE(gateway_answer_passes("replyfromgateway!"));
    EXPECT_FALSE(gateway_answer_passes(""));
}
