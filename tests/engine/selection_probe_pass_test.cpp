// The probe pass against fake platforms and gateways on 127.0.0.1: the
// fastest answer wins, the windows end the pass, every outcome gives its
// code, and the gateway check settles gateway or relay mode.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/api/CalvoraEvents.h"
#include "engine/platform/PlatformSelection.h"
#include "peers/fake_gateway.h"
#include "peers/fake_platform.h"
#include "peers/platform_codec.h"
#include "peers/platform_peer_check.h"
#include "selection_test_support.h"

using Clock = std::chrono::steady_clock;

namespace {

// Each test gets a fresh record with the short windows from the support header, plus three fake
// platforms that helpers script and register. Tests that need other windows change
// selectionTuning() after SetUp and before run().
class ProbePass : public ::testing::Test {
protected:
    void SetUp() override
    {
        useShortSelectionTimes();
        record = newRecord();
    }

    // Runs the pass and returns its result; `tookMs` is its duration.
    int run()
    {
        const auto start = Clock::now();
        // get_best_cldplatform returns 0 when a platform is chosen. On failure it returns the
        // command code that the tests below also expect as the raised event, and on a reset it
        // returns kSelectionStopped.
        const int rc = get_best_cldplatform(record);
        // The steady clock keeps wall-clock changes out of the durations that the tests bound from
        // both sides.
        tookMs = msSince(start);
        return rc;
    }

    // The answer arrives `ms` after the probe and names `group` and cs port 6001. The first test
    // checks that these land in BufUniqueCldgp and GCsport.
    peers::ProbeScript answerAfter(int ms, const char* group = "group-from-probe")
    {
        peers::ProbeScript s;
        s.delayMs = ms;
        s.group = group;
        s.csPort = 6001;
        return s;
    }

    // Three platforms: two answering after the given times, one silent.
    void twoAnswersAndASilentOne(int firstMs, int secondMs)
    {
        first.setProbe(answerAfter(firstMs, "first"));
        second.setProbe(answerAfter(secondMs, "second"));
        peers::ProbeScript quiet;
        quiet.silent = true;
        silent.setProbe(quiet);
        // The entries are registered in the order first, second, silent. The silent one never
        // answers, so the pass cannot collect three answers and only a window or an expected count
        // ends it.
        for (const peers::FakePlatform* p : {&first, &second, &silent}) {
            addPlatform(record, "127.0.0.1", p->port());
        }
    }

    // The loop tests replace this with a new record for each case, so codes raised for one case
    // never show up in another case's raisedCodes.
    RdpClientObject* record = nullptr;
    int64_t tookMs = 0;
    // The fakes live as long as the fixture, so the ports handed to addPlatform stay bound for the
    // whole test.
    peers::FakePlatform first, second, silent;
};

} // namespace

// earlyEndMs is raised to 2000 ms so that a finish under 1500 ms shows the single answer ended the
// pass, not the early window.
TEST_F(ProbePass, OneAnsweringPlatformIsChosenAtOnceWithItsElapsedTime)
{
    selectionTuning().earlyEndMs = 2000;
    peers::FakePlatform platform;
    platform.setProbe(answerAfter(120));
    addPlatform(record, "127.0.0.1", platform.port());

    ASSERT_EQ(run(), 0);
    EXPECT_LT(tookMs, 1500) << "the pass ends with the expected count, not at the early window";
    ASSERT_NE(record->GCldpltconn, nullptr);
    // elapsedMs is at least the 120 ms scripted delay, with room up to 1000 ms for a loaded
    // machine.
    EXPECT_GE(record->GCldpltconn->elapsedMs, 120u);
    EXPECT_LT(record->GCldpltconn->elapsedMs, 1000u);
    EXPECT_STREQ(record->GCldpltIp, "127.0.0.1");
    EXPECT_EQ(record->GCldpltPort, platform.port());
    EXPECT_STREQ(record->BufUniqueCldgp, "group-from-probe");
    EXPECT_EQ(record->GCsport, 6001);
    EXPECT_STREQ(record->GDesSvrIp, "") << "no gateway named: relay mode";
    // A successful choice raises no command event at all.
    EXPECT_TRUE(raisedCodes(record).empty());
}

TEST_F(ProbePass, TheRequestCarriesTheDeviceAndTheLocalAddress)
{
    peers::FakePlatform platform;
    addPlatform(record, "127.0.0.1", platform.port());
    ASSERT_EQ(run(), 0);

    // The fake keeps each probe body it received. Exactly one body means one request went to the
    // one platform.
    ASSERT_EQ(platform.probes().size(), 1u);
    peers::PeerDecoder d(platform.probes()[0].body);
    EXPECT_EQ(d.u16(), 55);
    EXPECT_EQ(d.u64(), 0u);
    EXPECT_EQ(d.str(), "group-0");
    EXPECT_EQ(d.u32(), 0u);
    EXPECT_EQ(d.u64(), ~0ull);
    EXPECT_EQ(d.str(), "127.0.0.1");
    EXPECT_EQ(d.str(), "");
    EXPECT_EQ(d.str(), "");
    EXPECT_EQ(d.str(), "host-mac");
    EXPECT_EQ(d.str(), "SERIAL-7");
    EXPECT_EQ(d.str(), "macOS 14");
    // Nothing may follow the last string, so an extra field in the request fails here.
    EXPECT_EQ(d.remaining(), 0u);
}

// With the production windows: two answers and a silent third end the pass
// at 3000 ms with the first answer.
TEST_F(ProbePass, TwoAnswersAndASilentPlatformEndAtTheEarlyWindowWithTheFirst)
{
    // This restores the default tuning, which has the 3000/9000 ms windows.
    selectionTuning() = SelectionTuning{};
    twoAnswersAndASilentOne(40, 40);

    ASSERT_EQ(run(), 0);
    // The lower bound is 2990 rather than 3000 to leave room for timer rounding.
    EXPECT_GE(tookMs, 2990);
    EXPECT_LT(tookMs, 4500);
    // Both platforms answer after 40 ms, so either may be measured faster. The expected port is
    // that of whichever of the first two answered entries has the smaller elapsedMs.
    const bool firstWasFaster = record->GCldpltconn && record->GCldpltconn->next &&
                                record->GCldpltconn->elapsedMs <= record->GCldpltconn->next->elapsedMs;
    const tagCLDPLTCONN_* fastest = firstWasFaster ? record->GCldpltconn : record->GCldpltconn->next;
    EXPECT_EQ(record->GCldpltPort, fastest->entry->port);
}

TEST_F(ProbePass, AnExpectedCountOfTwoEndsAtTheSecondAnswer)
{
    selectionTuning().earlyEndMs = 2000;
    twoAnswersAndASilentOne(40, 80);
    // An expected count of 2 ends the pass at the second answer, about 80 ms in. The 2000 ms early
    // window would come much later.
    record->GCldpltCnt = 2;

    ASSERT_EQ(run(), 0);
    // The bound is 75 rather than 80 to allow for timer rounding on the 80 ms delay.
    EXPECT_GE(tookMs, 75);
    EXPECT_LT(tookMs, 1500) << "ends at the second answer, long before the early window";
    // On a loaded machine the 80 ms platform can be measured faster than the
    // 40 ms one: the answer measured faster wins, whichever it is.
    const tagCLDPLTCONN_* answered = record->GCldpltconn;
    ASSERT_TRUE(answered && answered->next);
    const tagCLDPLTCONN_* fastest = answered->elapsedMs <= answered->next->elapsedMs ? answered : answered->next;
    EXPECT_EQ(record->GCldpltPort, fastest->entry->port);
}

TEST_F(ProbePass, OutcomesGiveTheirCodes)
{
    // Each case holds a label for SCOPED_TRACE, the code the pass must both return and raise, and
    // a minimum duration. Only the silent case must wait for the 900 ms give-up window, less 10 ms
    // of slack.
    struct Case {
        const char* what;
        int code;
        int minMs;
    };
    const Case cases[] = {
        {"every platform refuses the connection", CMD_CODE_PLATFORM_CONNECT_FAILED, 0},
        {"the platform reports the server offline", CMD_CODE_CLOUD_SERVER_OFFLINE, 0},
        {"the answer has command 57", CMD_CODE_CLOUD_SERVER_FAILED, 0},
        {"the answer has an unknown status", CMD_CODE_CLOUD_SERVER_FAILED, 0},
        {"the platform stays silent", CMD_CODE_PLATFORM_NO_ANSWER, 890},
        {"the platform closes after the peer check", CMD_CODE_PLATFORM_RECV_FAILED, 0},
        {"the target does not resolve", CMD_CODE_LOCAL_NETWORK_ERROR, 0},
    };
    // The index picks the setup in the switch below, so the order of `cases` must match its
    // labels.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        record = newRecord();
        // The two refusing ports are created every iteration, but only case 0 registers them, so
        // that every listed platform refuses.
        RefusingPort refusing1, refusing2;
        peers::FakePlatform platform;
        peers::ProbeScript s;
        // Index 5 has no label here and is set up after the switch. Case 6 uses a name under
        // .invalid, which does not resolve.
        switch (i) {
        case 0:
            addPlatform(record, "127.0.0.1", refusing1.port());
            addPlatform(record, "127.0.0.1", refusing2.port());
            break;
        case 1:
            s.status = 10;
            break;
        case 2:
            s.command = 57;
            break;
        case 3:
            s.status = 4;
            break;
        case 4:
            s.silent = true;
            break;
        case 6:
            addPlatform(record, "nonexistent.invalid", 7000);
            break;
        }
        std::unique_ptr<peers::PlatformListener> closer;
        if (i == 5) {
            // For case 5, this listener answers the peer check, reads at most one raw byte with a
            // 200 ms wait, and returns without sending any probe answer.
            closer = std::make_unique<peers::PlatformListener>([](peers::PeerConnection& c) {
                peers::servePeerCheck(c);
                c.readRaw(1, 200);
            });
            addPlatform(record, "127.0.0.1", closer->port());
        } else if (i >= 1 && i <= 4) {
            platform.setProbe(s);
            addPlatform(record, "127.0.0.1", platform.port());
        }
        EXPECT_EQ(run(), cases[i].code);
        EXPECT_GE(tookMs, cases[i].minMs);
        // Every failure in the table ends well under 3000 ms, including the silent one.
        EXPECT_LT(tookMs, 3000);
        // Exactly one event is raised, with the same code the pass returned.
        EXPECT_EQ(raisedCodes(record), std::vector<int64_t>{cases[i].code});
        // Each failure here sets CLI_STATUS_CONNECT_FAILED, unlike the flag 0x40 outcome below,
        // which leaves the status alone.
        EXPECT_EQ(record->ConnStatus.load(), CLI_STATUS_CONNECT_FAILED);
    }
}

TEST_F(ProbePass, FlagFortyGivesCodeTwentyOneWithTheStatusUnchanged)
{
    peers::FakePlatform platform;
    peers::ProbeScript s;
    // The probe answer carries flag 0x40 and uses the default script for everything else.
    s.flags = 0x40;
    platform.setProbe(s);
    addPlatform(record, "127.0.0.1", platform.port());

    EXPECT_EQ(run(), CMD_CODE_PLATFORM_FLAG_40);
    EXPECT_EQ(raisedCodes(record), std::vector<int64_t>{CMD_CODE_PLATFORM_FLAG_40});
    EXPECT_EQ(record->ConnStatus.load(), CLI_STATUS_NONE);
}

TEST_F(ProbePass, ANoPlatformRecordIsAFailureNotAChoice)
{
    // With no platform entry added, the pass returns the no-answer code instead of 0.
    EXPECT_EQ(run(), CMD_CODE_PLATFORM_NO_ANSWER);
    EXPECT_EQ(raisedCodes(record), std::vector<int64_t>{CMD_CODE_PLATFORM_NO_ANSWER});
}

TEST_F(ProbePass, AnAnswerAfterThePassEndedIsDropped)
{
    peers::FakePlatform quick, late;
    quick.setProbe(answerAfter(10));
    late.setProbe(answerAfter(500));
    addPlatform(record, "127.0.0.1", quick.port());
    addPlatform(record, "127.0.0.1", late.port());
    // An expected count of 1 ends the pass at the 10 ms answer, while the 500 ms answer is still
    // on its way.
    record->GCldpltCnt = 1;

    ASSERT_EQ(run(), 0);
    EXPECT_EQ(record->GCldpltPort, quick.port());
    // 700 ms outlasts the 500 ms answer, so if it were going to be appended to the list, it would
    // be there by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The list is read under GLock, the same lock addPlatform takes on the record.
    CriticalSectionGuard guard(record->GLock);
    ASSERT_NE(record->GCldpltconn, nullptr);
    EXPECT_EQ(record->GCldpltconn->next, nullptr) << "the late answer did not join the list";
    EXPECT_EQ(record->GCldpltconn->entry->port, quick.port());
}

TEST_F(ProbePass, AResetEndsThePassWithoutACode)
{
    // giveUpMs is raised to 5000 ms so that a return within 1500 ms can only come from the reset.
    selectionTuning().giveUpMs = 5000;
    peers::FakePlatform platform;
    peers::ProbeScript s;
    s.silent = true;
    platform.setProbe(s);
    addPlatform(record, "127.0.0.1", platform.port());
    std::thread reset([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // GToReset is set from another thread 100 ms into the pass. The pass then returns
        // kSelectionStopped and raises nothing.
        record->GToReset = 1;
    });
    EXPECT_EQ(run(), kSelectionStopped);
    reset.join();
    EXPECT_LT(tookMs, 1500);
    EXPECT_TRUE(raisedCodes(record).empty());
}

namespace {

// Each case holds a script for the fake gateway, the flags in the platform's probe answer, whether
// gateway mode must result, and how many checks the gateway must see.
struct GatewayCase {
    const char* what;
    peers::GatewayScript script;
    uint32_t flags;
    bool gatewayMode;
    int checks;
};

} // namespace

TEST_F(ProbePass, TheGatewayCheckSettlesTheMode)
{
    peers::GatewayScript passes;
    peers::GatewayScript macId;
    macId.text = "00-11-22-33-44-55";
    peers::GatewayScript shortThenClose;
    shortThenClose.sendBytes = 10;
    peers::GatewayScript wrongText;
    wrongText.text = "hello";
    peers::GatewayScript silent;
    silent.silent = true;
    // Only the "replyfromgateway" text and the 17-character id with '-' lead to gateway mode. The
    // short, wrong and silent replies fall back to relay. With flag 0x80 the gateway sees no check
    // at all.
    const GatewayCase cases[] = {
        {"replyfromgateway", passes, 0, true, 1},
        {"a 17-character id with '-'", macId, 0, true, 1},
        {"10 bytes, then closed", shortThenClose, 0, false, 1},
        {"an unexpected text", wrongText, 0, false, 1},
        {"a silent gateway", silent, 0, false, 1},
        {"flag 0x80 forces relay mode without a check", passes, 0x80, false, 0},
    };
    for (const GatewayCase& c : cases) {
        SCOPED_TRACE(c.what);
        record = newRecord();
        peers::FakeGateway gateway;
        gateway.setScript(c.script);
        peers::FakePlatform platform;
        peers::ProbeScript s;
        s.gatewayIp = "127.0.0.1";
        s.gatewayPort = gateway.port();
        s.flags = c.flags;
        platform.setProbe(s);
        addPlatform(record, "127.0.0.1", platform.port());

        ASSERT_EQ(run(), 0);
        // Gateway mode stores the gateway's address and port. Relay mode leaves GDesSvrIp empty
        // and GDesPort at 0.
        EXPECT_STREQ(record->GDesSvrIp, c.gatewayMode ? "127.0.0.1" : "");
        EXPECT_EQ(record->GDesPort, c.gatewayMode ? gateway.port() : 0);
        // GConnMode is kConnModeRelay only when flag 0x80 is set. A failed check leaves it at 0,
        // and relay shows only as the empty address.
        EXPECT_EQ(record->GConnMode.load(), c.flags & 0x80 ? kConnModeRelay : 0);
        EXPECT_EQ(gateway.checks(), c.checks);
        EXPECT_LT(tookMs, 3000) << "a silent gateway is given up after its wait";
    }
}

TEST_F(ProbePass, AGatewayThatIsNotThereMeansRelayMode)
{
    RefusingPort refusing;
    peers::FakePlatform platform;
    peers::ProbeScript s;
    s.gatewayIp = "127.0.0.1";
    s.gatewayPort = refusing.port();
    platform.setProbe(s);
    addPlatform(record, "127.0.0.1", platform.port());

    ASSERT_EQ(run(), 0);
    EXPECT_STREQ(record->GDesSvrIp, "");
    EXPECT_EQ(record->GGatewayRet.load(), 3) << "connect failed";
}
