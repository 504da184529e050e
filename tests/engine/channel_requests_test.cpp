// The engine's requests on the control channel, byte for byte, and what
// happens when they cannot be sent.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "channel_test_support.h"
#include "engine/channels/ControlRequests.h"

using channeltest::ChannelRecord;
using channeltest::FakeChannelTable;
using Bytes = std::vector<uint8_t>;

namespace {

class ControlRequests : public ::testing::Test {
protected:
    // The control channel is loaded and connected so that each request has somewhere to write.
    void SetUp() override
    {
        ASSERT_NE(r_.record, nullptr);
        ASSERT_TRUE(table_.load(6));
        table_.connect(6);
    }
    // The one write a request made (empty when it wrote nothing).
    Bytes sent(const std::function<int(RdpClientObject*)>& request, int expectedRc = 0)
    {
        table_.clearWrites();
        EXPECT_EQ(request(r_.record), expectedRc);
        const auto writes = table_.writes();
        EXPECT_LE(writes.size(), 1u);
        return writes.empty() ? Bytes{} : writes[0].bytes;
    }
    // Only the idle timeout and three texts vary; the fourth text is empty, and the other
    // arguments are fixed.
    Bytes startup(int64_t idle, const char* name = "n", const char* path = "C:\\a.exe", const char* param = "")
    {
        return sent([&](RdpClientObject* r) { return StartupApp(r, 0, name, path, param, "", 1, 1, 0, idle); });
    }
    ChannelRecord r_;
    FakeChannelTable table_{r_.context};
};

// Reads a little-endian 32-bit value at offset; bytes 0x49, 0, 0, 0 give 73.
uint32_t u32At(const Bytes& b, size_t offset)
{
    return static_cast<uint32_t>(b[offset]) | (static_cast<uint32_t>(b[offset + 1]) << 8) |
           (static_cast<uint32_t>(b[offset + 2]) << 16) | (static_cast<uint32_t>(b[offset + 3]) << 24);
}

// A request with no arguments that vary, and the exact bytes it must write.
struct FixedRequest {
    const char* name;
    std::function<int(RdpClientObject*)> send;
    Bytes expected;
};

TEST_F(ControlRequests, FixedLayoutsMatchTheWorkedExamples)
{
    const FixedRequest table[] = {
        {"Logoff", [](RdpClientObject* r) { return Logoff(r); }, {0x0A, 0x00, 0x02, 0x00, 0x00, 0x00}},
        {"Disconnect", [](RdpClientObject* r) { return Disconnect(r); }, {0x09, 0x00, 0x02, 0x00, 0x00, 0x00}},
        {"ActiveRemoteWindow",
         [](RdpClientObject* r) { return ActiveRemoteWindow(r, 0x10203); },
         {0x03, 0x00, 0x03, 0x02, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00}},
        {"CloseRemoteActiveWindow",
         [](RdpClientObject* r) { return CloseRemoteActiveWindow(r); },
         {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0xF0, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00}},
        {"CloseRemoteAllWindow",
         [](RdpClientObject* r) { return CloseRemoteAllWindow(r); },
         {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x61, 0xF0, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00}},
        {"SendMsgToFocusWnd",
         [](RdpClientObject* r) { return SendMsgToFocusWnd(r, 0x4E2D, 0, 0, 0); },
         {0x1A, 0x00, 0x86, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
          0x00, 0x00, 0x00, 0x2D, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00}},
        {"SendCommand",
         [](RdpClientObject* r) { return SendCommand(r, 0x01020304); },
         {0x9F, 0x00, 0x04, 0x03, 0x02, 0x01, 0x06, 0x00, 0x00, 0x00}},
    };
    // Logoff last: after it the close requests send nothing.
    for (size_t i = 1; i < std::size(table); ++i) {
        // The loop starts at 1 to skip Logoff, which runs last on the following line.
        EXPECT_EQ(sent(table[i].send), table[i].expected) << table[i].name;
    }
    EXPECT_EQ(sent(table[0].send), table[0].expected) << table[0].name;
}

TEST_F(ControlRequests, AfterLogoffTheCloseRequestsSendNothing)
{
    sent([](RdpClientObject* r) { return Logoff(r); });
    // Logoff sets GToLogoff, and while it is set both close requests return without writing.
    EXPECT_EQ(r_.record->GToLogoff.load(), 1);
    EXPECT_TRUE(sent([](RdpClientObject* r) { return CloseRemoteAllWindow(r); }).empty());
    EXPECT_TRUE(sent([](RdpClientObject* r) { return CloseRemoteActiveWindow(r); }).empty());
}

TEST_F(ControlRequests, StartupAppWorkedExampleIs73BytesBeforeItsTrailer)
{
    const Bytes b = startup(10000, "n", "C:\\a.exe", "");
    // 77 bytes: a 73-byte body, then a 4-byte trailer holding 73.
    ASSERT_EQ(b.size(), 77u);
    EXPECT_EQ(b[0], 0x0B);
    EXPECT_EQ(b[1], 0x00);
    EXPECT_EQ(b[2], 0x00); // start type 0
    EXPECT_EQ(b[3], 0x00);
    EXPECT_EQ(u32At(b, 4), 8u); // path
    // Each text is a 4-byte count followed by that many bytes with no terminator. The 8-byte path
    // fills offsets 8 to 15, so the name's count is at 16, its byte at 20, and the next count at
    // 21.
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "C:\\a.exe");
    EXPECT_EQ(u32At(b, 16), 1u); // name
    EXPECT_EQ(b[20], 'n');
    EXPECT_EQ(u32At(b, 21), 0u); // parameter
    EXPECT_EQ(u32At(b, 25), 0u); // fourth text
    EXPECT_EQ(u32At(b, 29), 0u); // zero word
    EXPECT_EQ(u32At(b, 33), 0u); // idle word
    EXPECT_EQ(u32At(b, 37), 0x104u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(u32At(b, 41 + 4 * i), 0u);
    }
    EXPECT_EQ(u32At(b, 61), 0u); // CS server (empty)
    EXPECT_EQ(u32At(b, 65), 0u); // CS port
    EXPECT_EQ(u32At(b, 69), 0u);
    EXPECT_EQ(u32At(b, 73), 73u); // trailer
}

struct IdleCase {
    int32_t clientType;
    int64_t idle;
    uint32_t options;
    uint32_t idleWord;
};

TEST_F(ControlRequests, StartupAppOptionsAndIdleWordFollowTheIdleTimeout)
{
    // Type 0: zero or negative idle gives 0x504, 900 gives 0x904, 1800 gives 0x1104, 3600 and
    // above give 0x104, and only 7200 sets the idle word's top bit. Type 1 with zero idle gives
    // 0x104.
    const IdleCase table[] = {
        {0, 0, 0x504, 0},
        {0, -5, 0x504, 0},
        {0, 900, 0x904, 0},
        {0, 1800, 0x1104, 0},
        {0, 3600, 0x104, 0},
        {0, 10000, 0x104, 0},
        {0, 7200, 0x104, 0x80000000u},
        {1, 0, 0x104, 0},
        {1, 900, 0x904, 0},
    };
    for (const IdleCase& c : table) {
        r_.record->GClnttype = c.clientType;
        const Bytes b = startup(c.idle);
        ASSERT_EQ(b.size(), 77u);
        EXPECT_EQ(u32At(b, 37), c.options) << "type " << c.clientType << " idle " << c.idle;
        EXPECT_EQ(u32At(b, 33), c.idleWord) << "type " << c.clientType << " idle " << c.idle;
    }
}

TEST_F(ControlRequests, StartupAppCarriesTheCsServerAndPort)
{
    // The 10-byte server text follows its count, so the message grows by 10 and the port moves to
    // 75; the trailer still holds the size minus 4, 83.
    writeRecordTextLocked(r_.record, r_.record->GBufCsserver, sizeof(r_.record->GBufCsserver), "cs.example");
    r_.record->GCsport = 0x1234;
    const Bytes b = startup(10000);
    ASSERT_EQ(b.size(), 77u + 10u);
    EXPECT_EQ(u32At(b, 61), 10u);
    EXPECT_EQ(std::string(b.begin() + 65, b.begin() + 75), "cs.example");
    EXPECT_EQ(u32At(b, 75), 0x1234u);
    EXPECT_EQ(u32At(b, b.size() - 4), b.size() - 4);
}

TEST_F(ControlRequests, StartupAppAtFullWidthsIs896BytesAndLongerTextsAreCut)
{
    const std::string t255(255, 'x');
    writeRecordTextLocked(r_.record, r_.record->GBufCsserver, sizeof(r_.record->GBufCsserver),
                          std::string(63, 'c').c_str());
    // 77 + (255 - 1) + (255 - 8) + 255 + 63 = 896: three 255-byte texts replace the 1- and 8-byte
    // name and path, plus a 63-byte server.
    EXPECT_EQ(startup(10000, t255.c_str(), t255.c_str(), t255.c_str()).size(), 896u);

    const std::string t2000(2000, 'y');
    const Bytes b = sent([&](RdpClientObject* r) {
        return StartupApp(r, 0, t2000.c_str(), t2000.c_str(), t2000.c_str(), t2000.c_str(), 1, 1, 0, 10000);
    });
    // With 2000-byte texts the path count is cut to 255, the message stays within 1024 bytes, and
    // the trailer still matches.
    ASSERT_LE(b.size(), 1024u);
    EXPECT_EQ(u32At(b, 4), 255u);
    EXPECT_EQ(u32At(b, b.size() - 4), b.size() - 4);
}

TEST_F(ControlRequests, StartupAppWithAnotherStartTypeOrFormSendsNoStrings)
{
    const Bytes b = sent([](RdpClientObject* r) { return StartupApp(r, 1, "n", "p", "a", "", 0, 1, 0, 10000); });
    // command, start type, idle word, 0xFFFFFFFF, trailer
    EXPECT_EQ(b, (Bytes{0x0B, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0C, 0, 0, 0}));
}

TEST_F(ControlRequests, StartupAppCountsEvenWhenTheWriteIsRefused)
{
    // The fake refuses writes with this code. StartupApp and Logoff pass it back, yet the run
    // counter and the logoff flag still change, and no write is recorded.
    table_.writeResult = CHANNEL_RC_NOT_CONNECTED;
    const int before = r_.record->GRunappCnt;
    table_.clearWrites();
    EXPECT_EQ(StartupApp(r_.record, 0, "n", "p", "", "", 1, 1, 0, 0), static_cast<int>(CHANNEL_RC_NOT_CONNECTED));
    EXPECT_EQ(r_.record->GRunappCnt, before + 1);
    EXPECT_EQ(Logoff(r_.record), static_cast<int>(CHANNEL_RC_NOT_CONNECTED));
    EXPECT_EQ(r_.record->GToLogoff.load(), 1);
    EXPECT_TRUE(table_.writes().empty());
}

TEST_F(ControlRequests, WithoutAControlChannelNothingIsSentAndNineIsReturned)
{
    // After terminate() no plugin is published. Each request returns 9 without writing, while the
    // counter and the logoff flag still update.
    table_.terminate(6);
    ASSERT_EQ(r_.record->GVc6pluginPtr, nullptr);
    const int before = r_.record->GRunappCnt;
    EXPECT_EQ(StartupApp(r_.record, 0, "n", "p", "", "", 1, 1, 0, 0), 9);
    EXPECT_EQ(r_.record->GRunappCnt, before + 1);
    EXPECT_EQ(ActiveRemoteWindow(r_.record, 1), 9);
    EXPECT_EQ(Logoff(r_.record), 9);
    EXPECT_EQ(r_.record->GToLogoff.load(), 1);
    EXPECT_TRUE(table_.writes().empty());
}

TEST_F(ControlRequests, ActivatingAWindowThroughTheInterfaceSendsTheActivateRequest)
{
    {
        // The list is seeded under GLock, and the inner scope releases the lock before the API
        // call.
        CriticalSectionGuard guard(r_.record->GLock);
        r_.record->TaskList[0].hwnd = 0x10203;
        r_.record->TaskNum = 1;
    }
    table_.clearWrites();
    // A handle not in the list returns 0 and sends nothing. A listed handle returns 1 and sends
    // the same bytes as ActiveRemoteWindow with that handle.
    EXPECT_EQ(apiSetRdpClientActiveAppByHWnd(r_.handle, 0x7777), 0);
    EXPECT_TRUE(table_.writes().empty());
    EXPECT_EQ(apiSetRdpClientActiveAppByHWnd(r_.handle, 0x10203), 1);
    ASSERT_EQ(table_.writes().size(), 1u);
    EXPECT_EQ(table_.writes()[0].bytes,
              (Bytes{0x03, 0x00, 0x03, 0x02, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00}));
}

} // namespace
